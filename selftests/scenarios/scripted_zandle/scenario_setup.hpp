// What each test of the suite sets up before it starts the CLI, told apart by the agent-name
// prefix, and the check that the set-up is what the test must make.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "run.hpp"

namespace scripted_zandle {

enum class SignoffAge { none, future, stale };

/// One test's set-up as the CLI finds it.
struct Scenario {
  std::string_view prefix;
  Command command;
  bool pulse_interval;
  std::string_view commune_body;  // empty: no commune drop
  std::string_view signoff_body;  // empty: no signoff drop
  SignoffAge signoff_age;
};

/// The scenario whose prefix the run's agent name carries.
std::optional<Scenario> scenario_of(const Run& run);

/// Problems with the agent name (prefix, the suite's pid, a clock of now) and with the drops
/// (kinds, bodies, a signoff about 60 s ahead or at least 50 ms old). Empty when all is right.
std::string setup_problems(const Run& run);

}  // namespace scripted_zandle
