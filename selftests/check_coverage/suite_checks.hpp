// The checks that a table of tests makes, listed by running its live tests under an observer of
// the harness's checks.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "harness/test.hpp"
#include "pattern.hpp"

namespace check_coverage_selftests {

/// One check that a live test makes, each time it makes one: a check made again (in a loop, or
/// in a helper called from two places) is another check, which its own case must prove.
struct SuiteCheck {
  std::string test;
  /// The check's source file as the compiler named it, and its line.
  std::string file;
  unsigned line;
  /// How often the test made a check at this line before this one.
  unsigned made_before;
  /// The check's failure message as a report shows it, a hole for each value known only at run
  /// time: the format text with its marks filled where the value is fixed in the source (a string
  /// literal or a harness::FixedText); for check_eq after "assertion `left == right` failed: "
  /// and followed by the "  left: " and " right: " lines; for check_condition "assertion failed: "
  /// and the whole condition text.
  Pattern failure;
  /// False when the message itself holds no literal text, only values known at run time: then
  /// no failure can be told to be this check's.
  bool message_has_text;
};

/// The checks of every live (not ignored) test of `tests`, in the order each test makes them,
/// each test run on its own through the harness. The tests must pass, so that each makes all of
/// its checks: throws std::runtime_error with the report when one does not.
std::vector<SuiteCheck> live_test_checks(std::span<const harness::TestDescAndFn> tests);

}  // namespace check_coverage_selftests
