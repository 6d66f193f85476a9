// The checks of the suite's live tests, read from the suite's own source.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace coverage {

/// One check call in a live test.
struct SuiteCheck {
  std::string test;
  unsigned line;
  /// How the check's failure message begins in a report: the message literal up to its first
  /// "{}" that is not filled by a string literal, after "assertion `left == right` failed: "
  /// for check_eq; for check_condition "assertion failed: " and the whole condition text.
  std::string prefix;
};

/// The checks of every live test (registered with live("name")), in source order. A call counts
/// when it is check, check_eq or check_condition, or a helper defined in the source whose body
/// makes one of those calls; a helper's message is filled from the arguments of its call site.
/// Throws std::runtime_error when the source cannot be read this way (a live test without a
/// definition, a check whose message is no string literal).
std::vector<SuiteCheck> live_test_checks(std::string_view source);

}  // namespace coverage
