// Thread counts: Rust-style count parsing, flag over variable, and the variable's errors.
#include "helpers/concurrency.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <variant>

#include "fake_tests.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

using harness::detail::CountError;
using harness::detail::get_concurrency;
using harness::detail::parse_count;

// One text and what parsing it gives. A null reason marks the text as valid; otherwise the value
// is unused and stays 0.
struct CountCase {
  const char* label;
  const char* text;
  std::size_t value;   // when valid
  const char* reason;  // when not
};

class ParseCount : public testing::TestWithParam<CountCase> {};

TEST_P(ParseCount, ParsesLikeRustsUsize) {
  const CountCase& param = GetParam();
  const auto parsed = parse_count(param.text);
  if (param.reason == nullptr) {
    // The ASSERT must come first: std::get throws when the variant holds the other alternative,
    // which would hide the text that went wrong.
    ASSERT_TRUE(std::holds_alternative<std::size_t>(parsed)) << param.text;
    EXPECT_EQ(std::get<std::size_t>(parsed), param.value);
  } else {
    ASSERT_TRUE(std::holds_alternative<CountError>(parsed)) << param.text;
    EXPECT_EQ(std::get<CountError>(parsed).reason, param.reason) << param.text;
  }
}

// The largest value is 2^64 - 1, so the rows need a 64-bit std::size_t. "0016" is 16, since
// leading zeros do not mean octal. An empty text has a reason of its own, while a "+" with nothing
// after it counts as an invalid digit.
INSTANTIATE_TEST_SUITE_P(
    Counts, ParseCount,
    testing::Values(CountCase{"one", "1", 1, nullptr}, CountCase{"plus_four", "+4", 4, nullptr},
                    CountCase{"leading_zeros", "0016", 16, nullptr},
                    CountCase{"largest", "18446744073709551615", 18446744073709551615U, nullptr},
                    CountCase{"too_large", "18446744073709551616", 0,
                              "number too large to fit in target type"},
                    CountCase{"zero", "0", 0, "number would be zero for non-zero type"},
                    CountCase{"empty", "", 0, "cannot parse integer from empty string"},
                    CountCase{"plus_alone", "+", 0, "invalid digit found in string"},
                    CountCase{"negative", "-1", 0, "invalid digit found in string"},
                    CountCase{"leading_space", " 1", 0, "invalid digit found in string"},
                    CountCase{"fraction", "1.5", 0, "invalid digit found in string"},
                    CountCase{"letters", "abc", 0, "invalid digit found in string"}),
    [](const testing::TestParamInfo<CountCase>& row) { return row.param.label; });

TEST(Concurrency, FlagBeatsVariableWhichBeatsTheMachine) {
  EXPECT_EQ(std::get<std::size_t>(get_concurrency(4, std::string("1"))), 4U);
  // The variable is not even checked once the flag is given, so "abc" does no harm here.
  EXPECT_EQ(std::get<std::size_t>(get_concurrency(4, std::string("abc"))), 4U);
  EXPECT_EQ(std::get<std::size_t>(get_concurrency(std::nullopt, std::string("3"))), 3U);
  // The standard lets this return 0 when the number is unknown; one thread is expected then.
  const unsigned machine = std::thread::hardware_concurrency();
  EXPECT_EQ(std::get<std::size_t>(get_concurrency(std::nullopt, std::nullopt)),
            machine == 0 ? 1U : machine);
}

TEST(Concurrency, AnInvalidVariableStopsTheRunBeforeAnyOutput) {
  // The empty string belongs here because a variable set to nothing is an error, unlike one that
  // is not set.
  for (const char* value : {"0", "abc", ""}) {
    harness::detail::Environment env;
    env.test_threads = value;
    const Outcome outcome = run_harness({}, shapes_table(), env);
    EXPECT_EQ(outcome.exit_code, 101) << value;
    EXPECT_EQ(outcome.out, "") << value;
    EXPECT_EQ(outcome.err, std::string("error: RUST_TEST_THREADS is `") + value +
                               "`, should be a positive integer.\n");
  }
}

TEST(Concurrency, OneThreadFromTheVariableWritesNamesBeforeResults) {
  // Serial output: the ignored tests stand at their sorted place, after the live ones.
  harness::detail::Environment env;
  env.test_threads = "1";
  // Both names are given in full for --exact. The second test is ignored and not run, so the
  // status is 0.
  const Outcome outcome =
      run_harness({"--exact", "line_length", "todo_torus_volume"}, shapes_table(), env);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_TRUE(
      outcome.out.starts_with("\nrunning 2 tests\ntest line_length ... ok\ntest "
                              "todo_torus_volume ... ignored, needs a torus fixture\n"))
      << outcome.out;
}

TEST(Concurrency, NocaptureVariableCountsUnlessItIsZero) {
  // std::pair deduces const char* from each literal, so the three pairs have one type although the
  // literals differ in length.
  for (const auto& [value, nocapture] :
       {std::pair{"1", true}, std::pair{"", true}, std::pair{"0", false}}) {
    harness::detail::Environment env;
    env.nocapture = value;
    // "b_" selects only b_fails_early, whose exception text is "b failed".
    const Outcome outcome = run_harness({"b_"}, mixed_table(), env);
    EXPECT_EQ(outcome.exit_code, 101);
    // The text must be on exactly one stream: on stderr when output is not captured, otherwise in
    // the report on stdout. An empty value switches capture off, just as "1" does.
    EXPECT_EQ(outcome.err.find("b failed") != std::string::npos, nocapture) << value;
    EXPECT_EQ(outcome.out.find("b failed") != std::string::npos, !nocapture) << value;
  }
}

}  // namespace
}  // namespace harness_selftests
