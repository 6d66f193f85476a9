// The check calls written in a source file, found by a tolerant scan: enough to tell which of
// them a run never made.
#pragma once

#include <ostream>
#include <string_view>
#include <vector>

namespace check_coverage_selftests {

/// A use of FDI_CHECK, FDI_CHECK_EQ or FDI_CHECK_CONDITION: the lines from its name to its
/// closing parenthesis.
struct CheckCall {
  unsigned first_line;
  unsigned last_line;

  bool operator==(const CheckCall&) const = default;
};

/// Prints the call's lines, so that test failures stay readable.
void PrintTo(const CheckCall& call, std::ostream* out);

/// The check calls in `source`, in the order they begin: the names followed by "(" that are no
/// member's, outside comments and literals. Throws std::runtime_error on an unterminated comment,
/// literal or call.
std::vector<CheckCall> check_calls(std::string_view source);

}  // namespace check_coverage_selftests
