// The terse format: result characters, failed tests on their own lines, and row wrapping.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fake_tests.hpp"
#include "harness/check.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

// Checks the harness's terse output by running small tables of tests in-process and comparing the
// captured text, with the elapsed time masked. The functions here serve as the bodies of the table
// entries. Runs whose expected text depends on the order of results use a single test thread,
// while the wrapping test can use three because its results all print the same dot.
void passes() {}

// The message and the location 3:7 come back in the expected failure report below, so the two must
// be changed together.
void fails() {
  throw harness::TestFailure("f failed", harness::Location{"tests/terse.cpp", 3, 7});
}

using harness::TestDescAndFn;

// Shaped like the suite: four ignored tests first, one failure in the middle.
constexpr std::array one_failure{
    TestDescAndFn{{"a_ignored", true, "reason"}, passes},
    TestDescAndFn{{"b_ignored", true, std::nullopt}, passes},
    TestDescAndFn{{"c_ignored", true, std::nullopt}, passes},
    TestDescAndFn{{"d_ignored", true, std::nullopt}, passes},
    TestDescAndFn{{"e_passes", false, std::nullopt}, passes},
    TestDescAndFn{{"f_fails", false, std::nullopt}, fails},
    TestDescAndFn{{"g_passes", false, std::nullopt}, passes},
    TestDescAndFn{{"h_passes", false, std::nullopt}, passes},
    TestDescAndFn{{"i_passes", false, std::nullopt}, passes},
    TestDescAndFn{{"j_passes", false, std::nullopt}, passes},
};

TEST(TerseRun, OneCharacterPerTest) {
  for (const char* flag : {"-q", "--quiet", "--format=terse"}) {
    const Outcome outcome = run_harness({flag, "--test-threads", "1"}, shapes_table());
    EXPECT_EQ(outcome.exit_code, 0) << flag;
    EXPECT_EQ(normalise_time(outcome.out), R"(
running 10 tests
......iiii
test result: ok. 6 passed; 0 failed; 4 ignored; 0 measured; 0 filtered out; finished in T

)") << flag;
  }
}

TEST(TerseRun, FormatBeatsQuiet) {
  // Had -q won, the test would show as a dot and not as a line with its name.
  const Outcome outcome = run_harness({"-q", "--format", "pretty", "circle"}, shapes_table());
  EXPECT_NE(outcome.out.find("test circle_area ... ok\n"), std::string::npos);
}

TEST(TerseRun, AFailureEndsTheRowWithProgressAndGetsItsOwnLine) {
  const Outcome outcome = run_harness({"-q", "--test-threads", "1"}, one_failure);
  EXPECT_EQ(outcome.exit_code, 101);
  // Four ignored tests and one pass stand on the row when f_fails arrives, hence 5/10: the failure
  // itself is not counted. The four passes after it start a new row, which ends without progress.
  EXPECT_EQ(normalise_time(outcome.out), R"(
running 10 tests
iiii. 5/10
f_fails --- FAILED
....
failures:

---- f_fails stdout ----

thread 'f_fails' panicked at tests/terse.cpp:3:7:
f failed


failures:
    f_fails

test result: FAILED. 5 passed; 1 failed; 4 ignored; 0 measured; 0 filtered out; finished in T

)");
}

TEST(TerseRun, FailuresOnAnEmptyRowWriteNoProgress) {
  const Outcome outcome = run_harness({"-q", "--test-threads", "1", "a_", "b_"}, mixed_table());
  EXPECT_EQ(outcome.exit_code, 101);
  // Both failures arrive while no character is waiting on the row, so no "n/2" comes before either
  // name.
  EXPECT_TRUE(normalise_time(outcome.out)
                  .starts_with("\nrunning 2 tests\na_fails_late --- FAILED\nb_fails_early --- "
                               "FAILED\n\nfailures:\n"))
      << outcome.out;
}

TEST(TerseRun, RowsWrapAfter88Results) {
  // The names are complete before the first entry refers to one, so no later growth of the vector
  // can move them.
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    names.push_back("t" + std::to_string(1000 + i));
  }
  std::vector<TestDescAndFn> tests;
  for (const std::string& name : names) {
    tests.push_back(TestDescAndFn{{name, false, std::nullopt}, passes});
  }
  const Outcome outcome = run_harness({"-q", "--test-threads", "3"}, tests);
  EXPECT_EQ(outcome.exit_code, 0);
  // 100 results make one full row of 88, closed by its progress, and a rest of 12 that gets none.
  EXPECT_EQ(normalise_time(outcome.out),
            "\nrunning 100 tests\n" + std::string(88, '.') + " 88/100\n" + std::string(12, '.') +
                "\ntest result: ok. 100 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
                "finished in T\n\n");
}

}  // namespace
}  // namespace harness_selftests
