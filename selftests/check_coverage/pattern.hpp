// A check's failure message as a pattern: its literal text, with a hole for each value known only
// at run time.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/check.hpp"

namespace check_coverage_selftests {

/// A text with holes: literal pieces with a hole, standing for any text at all, between each two.
/// Not scenarios_selftests::report_contains, which finds a hand-written text anywhere in a report,
/// with placeholders written inline and typed by what they may match: a Pattern is made from a
/// check's format text, whose pieces may hold any text, braces included, and it must match a
/// whole failure message, each hole standing for a value known only at run time.
struct Pattern {
  /// Never empty; one more piece than there are holes.
  std::vector<std::string> pieces{std::string()};

  /// True when the whole of `text` is the pieces in order, with anything in each hole.
  bool matches(std::string_view text) const;
  /// The pattern with each hole shown as "{}".
  std::string shown() const;
};

/// A check's failure message as a pattern, and whether the message's own part (without what an
/// equality or a condition check adds) holds any literal text.
struct FailurePattern {
  Pattern failure;
  bool message_has_text;
};

/// The failure message of a check of `form` with format text `text` ("{}", "{1}", "{:>4}" marks,
/// "{{" and "}}" for braces): each mark that shows a value of `fixed` as it is filled with it, a
/// hole for every other; an equality's opening and value lines and a condition's opening added.
FailurePattern failure_pattern(harness::CheckForm form, std::string_view text,
                               std::span<const std::optional<std::string>> fixed);

}  // namespace check_coverage_selftests
