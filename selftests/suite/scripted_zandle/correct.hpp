// What a correct zandle does in each command, and the check of how the suite started it.
#pragma once

#include <string>

#include "run.hpp"

namespace scripted {

/// Problems with the invocation: arguments, environment, working directory, home layout, stdin.
/// Empty when the suite started the CLI as it must.
std::string invocation_problems(const Run& run);

/// The listener: an event per drop present, "signoff dropped" and exit 0 for a live signoff,
/// the init-stale status line for a stale one. Exits at once instead of listening on.
int listen_correctly(const Run& run);

/// The context download: the Pending sections on stdout and in the context file.
int download_correctly(const Run& run);

/// The correct behaviour of whichever command was run, after the invocation check (exit 3 with
/// the problems on stderr when it fails).
int act_correctly(const Run& run);

}  // namespace scripted
