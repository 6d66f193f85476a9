// Finding an expected text with placeholders in a suite report.
//
// The coverage check's check_coverage_selftests::Pattern is a text with holes too, kept apart on
// purpose: this matcher finds a hand-written text anywhere in a report, its placeholders written
// inline and typed ({agent} and {home} match only the shape of an agent name or a home's path,
// {any} stays within a line); a Pattern is made from a message in the suite's source, whose pieces
// may hold any text, braces included, and it matches a whole failure message, each hole a value
// known only at run time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scenarios_selftests {

/// True when `report` contains `expected` somewhere. In `expected`, "{agent}" stands for an
/// agent name (<prefix>-<pid>-<clock>), "{home}" for the path of a test home, "{any}" for any
/// text without a line end and "{skip}" for any text at all; every other byte stands for itself.
bool report_contains(std::string_view report, std::string_view expected);

/// Where a report comes closest to carrying an expected text.
struct Closest {
  /// The first byte of `expected` that no place in the report matches.
  std::size_t expected_at = 0;
  /// The report's byte where that place stopped matching.
  std::size_t report_at = 0;
};

/// The place where `report` matches the longest start of `expected`, the first such place when
/// several match as far; {0, 0} when not even the first byte is matched.
Closest closest_match(std::string_view report, std::string_view expected);

/// For a report that does not carry `expected`: closest_match in words, with the expected text
/// before and after the first difference and the report from there, each quoted.
std::string describe_difference(std::string_view report, std::string_view expected);

}  // namespace scenarios_selftests
