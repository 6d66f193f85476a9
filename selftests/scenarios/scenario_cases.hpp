// The table of cases run against the scripted zandle: a behaviour, the suite test it runs under
// and the outcome the suite must report.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace scenarios_selftests {

struct Case {
  /// The case's name, a valid GoogleTest name.
  std::string_view name;
  /// SCRIPTED_ZANDLE_MODE: one mode or several joined by "+", applied left to right.
  std::string_view mode;
  /// The suite test the case runs under (--exact).
  std::string_view test;
  /// The failure message as the report shows it, with the placeholders of report_contains
  /// ({agent}, {home}, {any}, {skip}); empty when the test must pass.
  std::string failure;
};

/// Every case, grouped by the behaviour they act out.
std::span<const Case> scenario_cases();

/// Prints the case's name, so that test names stay readable.
void PrintTo(const Case& c, std::ostream* out);

}  // namespace scenarios_selftests
