// Parsing of second counts for --timeout and --pulse-interval.
#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "seconds.hpp"

namespace reference_selftests {
namespace {

using std::chrono::nanoseconds;

// Expected values are exact nanoseconds, so "1.000000001" proves that the ninth fractional digit
// still counts as one nanosecond.
TEST(ParseSeconds, ReadsWholeAndFractionalCounts) {
  const struct {
    std::string_view text;
    nanoseconds expected;
  } cases[] = {
      {"0", nanoseconds(0)},
      {"3", std::chrono::seconds(3)},
      {"007", std::chrono::seconds(7)},
      {"0.25", std::chrono::milliseconds(250)},
      {"1.000000001", nanoseconds(1'000'000'001)},
      {"800", std::chrono::seconds(800)},
      {"1000000000", std::chrono::seconds(1'000'000'000)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reference::parse_seconds(c.text), c.expected) << c.text;
  }
}

// Each text breaks one rule. "0.1234567891" has a tenth fractional digit, "1000000000.5" and
// "1000000001" lie just above the largest count accepted in the test before, and
// "99999999999999999999" does not fit in 64 bits.
TEST(ParseSeconds, RejectsEverythingElse) {
  for (const std::string_view text :
       {"", " 3", "3 ", "-1", "+1", "1e3", "0x10", "3s", ".5", "5.", "1.2.3", "0.1234567891",
        "1000000000.5", "1000000001", "99999999999999999999", "inf", "nan"}) {
    EXPECT_EQ(reference::parse_seconds(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace reference_selftests
