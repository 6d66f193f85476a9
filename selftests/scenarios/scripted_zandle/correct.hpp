// What a correct zandle does in each command, and the check of how the suite started it.
#pragma once

#include <string>

#include "plan.hpp"
#include "run.hpp"

namespace scripted_zandle {

/// Problems with the invocation: arguments, environment, working directory, home layout, stdin,
/// and the test's set-up (agent name, drops). Empty when the suite started the CLI as it must.
/// With SCRIPTED_ZANDLE_RERUN=1 (a re-run by hand in a kept home) the set-up and the absence of
/// .vrk are not checked.
std::string invocation_problems(const Run& run);

/// How the listener judges a signoff drop.
enum class SignoffVerdict { by_time, always_live, always_stale };

/// The listener: an event per drop it takes, "signoff dropped" for a live signoff, the
/// init-stale status line for a stale one, "PULSE_TRIGGER" otherwise; exits 0 at once instead
/// of listening on.
Plan listener_plan(const Run& run, SignoffVerdict verdict);

/// The correct plan of whichever command was run; a context download prints the Pending
/// sections of the drops present and writes the same text to the context file.
Plan correct_plan(const Run& run);

}  // namespace scripted_zandle
