// Which checks of the suite no case of the table proves.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "scenario_cases.hpp"
#include "suite_checks.hpp"

namespace check_coverage_selftests {

/// One line for each check that no case proves. A case proves a check when it runs the check's
/// test and its whole expected failure matches the check's failure and that of no other check of
/// the test; a check whose message holds no literal text is never proven (and is left out when
/// the others are told apart, being reported already).
std::vector<std::string> unproven_checks(const std::vector<SuiteCheck>& checks,
                                         std::span<const scenarios_selftests::Case> cases);

}  // namespace check_coverage_selftests
