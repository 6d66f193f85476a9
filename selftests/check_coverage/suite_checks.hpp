// The checks of the suite's live tests, read from the suite's own source.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace check_coverage_selftests {

/// A text with holes: literal pieces with a hole, standing for any text at all, between each two.
/// Not scenarios_selftests::report_contains, which finds a hand-written text anywhere in a report,
/// with placeholders written inline and typed by what they may match: a Pattern is made from a
/// message in the suite's source, whose pieces may hold any text, braces included, and it must
/// match a whole failure message, each hole standing for a value known only at run time.
struct Pattern {
  /// Never empty; one more piece than there are holes.
  std::vector<std::string> pieces{std::string()};

  /// True when the whole of `text` is the pieces in order, with anything in each hole.
  bool matches(std::string_view text) const;
  /// The pattern with each hole shown as "{}".
  std::string shown() const;
};

/// One check call in a live test.
struct SuiteCheck {
  std::string test;
  unsigned line;
  /// The check's failure message as a report shows it, a hole for each value known only at run
  /// time: the message with its "{}" filled where a string literal fills it; for check_eq after
  /// "assertion `left == right` failed: " and followed by the "  left: " and " right: " lines;
  /// for check_condition "assertion failed: " and the whole condition text.
  Pattern failure;
  /// False when the message itself holds no literal text, only values known at run time: then
  /// no failure can be told to be this check's.
  bool message_has_text;
};

/// The checks of every live test (registered with live("name")), in source order. A call counts
/// when it is check, check_eq or check_condition, or a helper defined in the source whose body
/// makes one of those calls; a helper's message is filled from the arguments of its call site.
/// Throws std::runtime_error when the source cannot be read this way (a live test without a
/// definition, a check whose message is no string literal).
std::vector<SuiteCheck> live_test_checks(std::string_view source);

}  // namespace check_coverage_selftests
