// Matching the table's expected failures to the checks they prove, and the checks made to the
// calls written.
#include "coverage_gaps.hpp"

#include <algorithm>
#include <optional>

namespace check_coverage_selftests {

namespace {

// Sets the checks that the live tests made against two other lists: the expected failures of a
// case table, and the check calls written in a source file. The gaps from unproven_checks hold
// indices, so describe must get the same, unchanged vector of checks. unmade_calls stands apart
// from both and joins calls to checks by file and line alone.
std::string where(const SuiteCheck& check) {
  std::string text = check.test + " at " + std::filesystem::path(check.file).filename().string() +
                     ":" + std::to_string(check.line);
  if (check.made_before > 0) {
    text += " (made there before it " + std::to_string(check.made_before) + " time(s))";
  }
  return text;
}

}  // namespace

std::vector<Gap> unproven_checks(const std::vector<SuiteCheck>& checks,
                                 std::span<const scenarios_selftests::Case> cases) {
  std::vector<Gap> gaps;
  for (std::size_t index = 0; index < checks.size(); ++index) {
    const SuiteCheck& check = checks[index];
    if (!check.message_has_text) {
      gaps.push_back({index, Gap::Why::no_text});
      continue;
    }
    bool proven = false;
    std::optional<std::size_t> rival;
    for (const scenarios_selftests::Case& c : cases) {
      // Words that match are not enough: a case for another test proves nothing here, nor does a
      // case with no expected failure.
      if (c.test != check.test || c.failure.empty() || !check.failure.matches(c.failure)) {
        continue;
      }
      // The check itself is left out by address, not by content, so a check made twice in a loop
      // is its own rival. With the message "bad item {}" made at indices 0 and 1, a case failing
      // with "bad item 7" matches both, and each is reported with the other as rival.
      const auto other = std::find_if(checks.begin(), checks.end(), [&](const SuiteCheck& o) {
        return &o != &check && o.test == check.test && o.message_has_text &&
               o.failure.matches(c.failure);
      });
      // One case that matches no other check is enough, whatever rivals earlier cases turned up.
      if (other == checks.end()) {
        proven = true;
        break;
      }
      rival = static_cast<std::size_t>(other - checks.begin());
    }
    if (!proven) {
      gaps.push_back(rival ? Gap{index, Gap::Why::not_told_apart, *rival}
                           : Gap{index, Gap::Why::no_case});
    }
  }
  return gaps;
}

std::string describe(const Gap& gap, const std::vector<SuiteCheck>& checks) {
  const SuiteCheck& check = checks[gap.check];
  switch (gap.why) {
    case Gap::Why::no_text:
      return where(check) +
             ": the message holds no literal text, so its failure cannot be told apart from any "
             "other: " +
             check.failure.shown();
    // Only this kind of gap sets the rival; elsewhere it stays 0, which would name the first
    // check.
    case Gap::Why::not_told_apart:
      return where(check) + ": every case whose failure matches it also matches " +
             where(checks[gap.rival]) +
             ", so the two cannot be told apart (a helper that checks for its caller takes the "
             "caller's words as a harness::FixedText): " +
             check.failure.shown();
    case Gap::Why::no_case:
      break;
  }
  return where(check) +
         ": no case fails first at this check, whose failure reads: " + check.failure.shown();
}

std::vector<CheckCall> unmade_calls(const std::filesystem::path& file,
                                    std::span<const CheckCall> calls,
                                    const std::vector<SuiteCheck>& checks,
                                    const std::filesystem::path& root) {
  // Purely textual: the disk is not read and symbolic links are not resolved, so the file and the
  // root must be given in matching forms, both absolute or both relative to the same place.
  const std::filesystem::path written = file.lexically_normal();
  std::vector<CheckCall> unmade;
  for (const CheckCall& call : calls) {
    const bool made = std::any_of(checks.begin(), checks.end(), [&](const SuiteCheck& check) {
      return (root / check.file).lexically_normal() == written && check.line >= call.first_line &&
             check.line <= call.last_line;
    });
    if (!made) {
      unmade.push_back(call);
    }
  }
  return unmade;
}

}  // namespace check_coverage_selftests
