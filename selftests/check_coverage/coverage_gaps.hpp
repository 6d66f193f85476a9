// Which checks of the suite no case of the table proves, and which check calls no live test makes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "check_calls.hpp"
#include "scenario_cases.hpp"
#include "suite_checks.hpp"

namespace check_coverage_selftests {

/// A check that no case proves, and why.
struct Gap {
  enum class Why {
    /// The message holds no literal text, so no failure can be told to be this check's.
    no_text,
    /// No case of the check's test fails with a message that the check's failure matches.
    no_case,
    /// Every case that matches the check also matches `rival`, another check of its test.
    not_told_apart,
  };
  /// Indices into the checks.
  std::size_t check;
  Why why;
  std::size_t rival = 0;

  bool operator==(const Gap&) const = default;
};

/// The checks that no case proves, in order. A case proves a check when it runs the check's
/// test and its whole expected failure matches the check's failure and that of no other check of
/// the test; a check whose message holds no literal text is never proven (and is left out when
/// the others are told apart, being reported already).
std::vector<Gap> unproven_checks(const std::vector<SuiteCheck>& checks,
                                 std::span<const scenarios_selftests::Case> cases);

/// The gap as one line: the check's test and place, why, and its failure as a pattern.
std::string describe(const Gap& gap, const std::vector<SuiteCheck>& checks);

/// The calls of `calls`, written in `file`, at which none of `checks` was made. A check's file
/// that is relative is taken from `root`, as the build names files from the project's root.
std::vector<CheckCall> unmade_calls(const std::filesystem::path& file,
                                    std::span<const CheckCall> calls,
                                    const std::vector<SuiteCheck>& checks,
                                    const std::filesystem::path& root);

}  // namespace check_coverage_selftests
