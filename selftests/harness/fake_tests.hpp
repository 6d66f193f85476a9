// Small test tables for the harness self-tests: the suite's ten names, and a mixed table.
#pragma once

#include <span>

#include "harness/test.hpp"

namespace harness_selftests {

/// The suite's ten tests with its four ignore reasons; every live body passes at once. Held
/// out of name order, so that the harness has to sort.
std::span<const harness::TestDescAndFn> suite_table();

/// a_fails_late (a check failure at tests/multi_fail.cpp:11:5, "a failed", after 400 ms),
/// b_fails_early (std::runtime_error "b failed"), c_passes, d_ignored_without_reason and
/// e_throws_int (throws an int).
std::span<const harness::TestDescAndFn> mixed_table();

}  // namespace harness_selftests
