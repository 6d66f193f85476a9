// The listener: `zandle poll <agent> listen`.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace reference {

struct ListenOptions {
  std::string agent;   ///< already validated
  bool setup = false;  ///< create the inbox and its spool when missing
  std::optional<std::chrono::nanoseconds> timeout;
  std::optional<std::chrono::nanoseconds> pulse_interval;
};

/// Turns the agent's drops in ./.claude into file_drop events in its spool until a live signoff
/// (exit 0), the pulse interval (PULSE_TRIGGER, exit 0), the timeout (TIMEOUT, exit 124) or
/// SIGINT/SIGTERM (128 + signal). Throws std::exception for errors, which the caller reports.
int run_listen(const ListenOptions& options);

}  // namespace reference
