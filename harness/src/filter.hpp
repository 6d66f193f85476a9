// Selection of the tests to run from the registered table; a pure function of the options.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "harness/test.hpp"
#include "options.hpp"

namespace harness::detail {

/// The tests chosen for a run, sorted by name, and how many registered tests were left out.
struct Selection {
  std::vector<TestDescAndFn> tests;
  std::size_t filtered_out = 0;
};

/// Keeps the tests whose names match any positional filter (all when there is none), drops
/// those matching any skip, then applies the ignored mode: `yes` clears every ignore flag,
/// `only` keeps just the ignored tests and clears their flags. Matching is substring search,
/// or whole-name equality with --exact, for filters and skips alike. Under --partition, only the
/// share is kept: with count:M/N the M-th, (M+N)-th, ... of the tests in name order, with
/// hash:M/N those whose name's hash modulo N is M - 1. Ignored tests count as selected, so that
/// each test is in exactly one share; the others count as filtered out.
Selection filter_tests(const TestOpts& opts, std::span<const TestDescAndFn> tests);

}  // namespace harness::detail
