// Matching the table's expected failures to the checks they prove.
#include "coverage_gaps.hpp"

#include <algorithm>

namespace check_coverage_selftests {

namespace {

std::string where(const SuiteCheck& check) {
  return check.test + " line " + std::to_string(check.line);
}

}  // namespace

std::vector<std::string> unproven_checks(const std::vector<SuiteCheck>& checks,
                                         std::span<const scenarios_selftests::Case> cases) {
  std::vector<std::string> gaps;
  for (const SuiteCheck& check : checks) {
    if (!check.message_has_text) {
      gaps.push_back(where(check) +
                     ": the message holds no literal text, so its failure cannot be "
                     "told apart from any other: " +
                     check.failure.shown());
      continue;
    }
    bool proven = false;
    const SuiteCheck* rival = nullptr;
    for (const scenarios_selftests::Case& c : cases) {
      if (c.test != check.test || c.failure.empty() || !check.failure.matches(c.failure)) {
        continue;
      }
      const auto other = std::find_if(checks.begin(), checks.end(), [&](const SuiteCheck& o) {
        return &o != &check && o.test == check.test && o.message_has_text &&
               o.failure.matches(c.failure);
      });
      if (other == checks.end()) {
        proven = true;
        break;
      }
      rival = &*other;
    }
    if (proven) {
      continue;
    }
    if (rival != nullptr) {
      gaps.push_back(where(check) + ": every case whose failure matches it also matches " +
                     where(*rival) + ", so the two cannot be told apart: " + check.failure.shown());
    } else {
      gaps.push_back(where(check) + ": no case fails first at this check, whose failure reads: " +
                     check.failure.shown());
    }
  }
  return gaps;
}

}  // namespace check_coverage_selftests
