// Stress runs: each iteration with its header and summary, the final table and its figures, when
// a run stops, and how each format and the stderr lines tell the iterations apart.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fake_tests.hpp"
#include "helpers/duration.hpp"
#include "stress_stats.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

using namespace std::chrono_literals;
using harness::detail::CompletedTest;
using harness::detail::StressStats;
using harness::detail::TestResult;

// Runs of `flaky` since the case began; a plain function cannot capture.
std::atomic<int> flaky_runs{0};

// Fails on every second run: passes in iterations 1 and 3, fails in 2 and 4.
void flaky() {
  // The counter is raised before it is tested, so run 1 sees 1 and passes and run 2 sees 2 and
  // throws. Runs match iteration numbers as long as the counter starts at 0.
  if (++flaky_runs % 2 == 0) {
    throw std::runtime_error("every second run fails");
  }
}

void steady() {}

void slow() {
  // The sleep outlasts by a wide margin the 1ms duration that two cases below give, so their time
  // is up when the first iteration ends, however fast the machine is.
  std::this_thread::sleep_for(50ms);
}

// Leaks and keeps a home on every run, under a path of its run's number.
std::atomic<int> keeper_runs{0};
void keeps_and_leaks() {
  const int run = ++keeper_runs;
  harness::mark(leak_mark, "left a process");
  harness::mark(kept_mark, "/tmp/home-" + std::to_string(run));
}

using harness::TestDescAndFn;

// The table's size is part of the expected output: selecting three of the five entries gives "2
// filtered out" and selecting one gives 4, so a new entry changes those figures.
constexpr std::array stress_tests{
    TestDescAndFn{{"flaky", false, std::nullopt}, flaky},
    TestDescAndFn{{"keeper", false, std::nullopt}, keeps_and_leaks},
    TestDescAndFn{{"slow", false, std::nullopt}, slow},
    TestDescAndFn{{"steady", false, std::nullopt}, steady},
    TestDescAndFn{{"todo", true, "not yet"}, steady},
};

Outcome run_stress(std::vector<const char*> args) {
  // Both counters outlive a case, so they start from 0 here; a leftover odd count would make flaky
  // fail in iterations 1 and 3 instead of 2 and 4.
  flaky_runs = 0;
  keeper_runs = 0;
  // One test thread makes the tests finish in table order, which the full-output comparisons rely
  // on. The pair goes into this function's own copy of the arguments, ahead of the case's.
  args.insert(args.begin(), {"--test-threads", "1"});
  return run_harness(args, stress_tests);
}

/// The run's times, which vary, as "S.SSSs" in the table, "T" after "finished in" and in JSON.
std::string masked(const std::string& text) {
  // Asks for exactly three decimals, as in the table; 0.012s turns into S.SSSs, which is as wide,
  // so the columns stay aligned in the expected text.
  static const std::regex table_time("[0-9]+\\.[0-9]{3}s");
  // The key and its colon are captured and put back by $1, so "exec_time": 0.05 becomes
  // "exec_time": T. The pattern holds a parenthesis followed by a quote, which would end a plain
  // raw string, hence the re delimiter.
  static const std::regex json_time(R"re(("(exec_time|min|median|max)": )[0-9.]+)re");
  std::string result = std::regex_replace(normalise_time(text), table_time, "S.SSSs");
  return std::regex_replace(result, json_time, "$1T");
}

TEST(StressRun, PrettyShowsEachIterationWithItsSummaryThenTheTable) {
  const Outcome outcome = run_stress({"--stress-count", "3", "flaky", "steady", "todo"});
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.err, "");
  const std::string iteration_ok = R"(
running 3 tests
test flaky ... ok
test steady ... ok
test todo ... ignored, not yet

test result: ok. 2 passed; 0 failed; 1 ignored; 0 measured; 2 filtered out; finished in T

)";
  EXPECT_EQ(masked(outcome.out), "\n--- stress iteration 1/3 ---\n" + iteration_ok +
                                     "--- stress iteration 2/3 ---\n" + R"(
running 3 tests
test flaky ... FAILED
test steady ... ok
test todo ... ignored, not yet

failures:

---- flaky stdout ----

thread 'flaky' panicked:
every second run fails


failures:
    flaky

test result: FAILED. 1 passed; 1 failed; 1 ignored; 0 measured; 2 filtered out; finished in T

)" + "--- stress iteration 3/3 ---\n" +
                                     iteration_ok +
                                     R"(stress summary:
passed  failed     min  median     max  test
     2       1  S.SSSs  S.SSSs  S.SSSs  flaky
     3       0  S.SSSs  S.SSSs  S.SSSs  steady

stress result: FAILED. 3 iterations: 2 passed; 1 failed; finished in T

)");
}

TEST(StressRun, TerseCountsEachIterationsProgressFromItsStart) {
  const Outcome outcome = run_stress({"-q", "--stress-count", "2", "flaky", "steady"});
  EXPECT_EQ(outcome.exit_code, 101);
  const std::string out = masked(outcome.out);
  EXPECT_TRUE(
      out.starts_with("\n--- stress iteration 1/2 ---\n\nrunning 2 tests\n..\ntest result: "
                      "ok. 2 passed;"))
      << out;
  // The failing test's line closes the row with the count of this iteration's results alone.
  EXPECT_NE(out.find("--- stress iteration 2/2 ---\n\nrunning 2 tests\nflaky --- FAILED\n.\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(
      out.ends_with("\nstress result: FAILED. 2 iterations: 1 passed; 1 failed; finished "
                    "in T\n\n"))
      << out;
}

struct StopCase {
  std::string name;
  std::vector<const char*> args;
  int exit_code;
  int flaky_runs;
  std::string result;
};

class StressStop : public testing::TestWithParam<StopCase> {};

TEST_P(StressStop, EndsTheRunWhereItShould) {
  const StopCase& param = GetParam();
  const Outcome outcome = run_stress(param.args);
  EXPECT_EQ(outcome.exit_code, param.exit_code) << outcome.out;
  // The counter tells how many iterations really ran flaky, independently of what the harness
  // reports. It can be read here because run_stress resets it at the start, not at the end.
  EXPECT_EQ(flaky_runs.load(), param.flaky_runs) << outcome.out;
  EXPECT_TRUE(masked(outcome.out).ends_with("\nstress result: " + param.result + "\n\n"))
      << outcome.out;
}

// With a count of 5 and --fail-fast, run 2 fails and the rest are dropped, giving "2 of 5" and the
// stop note. With a count of 2 the same failure falls in the last iteration, so the line has
// neither. A count of 1 ends before flaky can fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, StressStop,
    testing::Values(
        StopCase{"fail_fast_stops_after_the_failing_iteration",
                 {"--stress-count", "5", "--fail-fast", "flaky"},
                 101,
                 2,
                 "FAILED. 2 of 5 iterations: 1 passed; 1 failed; stopped after a failure; "
                 "finished in T"},
        StopCase{"fail_fast_in_the_last_iteration_has_nothing_to_stop",
                 {"--stress-count", "2", "--fail-fast", "flaky"},
                 101,
                 2,
                 "FAILED. 2 iterations: 1 passed; 1 failed; finished in T"},
        StopCase{"without_fail_fast_every_iteration_runs",
                 {"--stress-count", "4", "flaky"},
                 101,
                 4,
                 "FAILED. 4 iterations: 2 passed; 2 failed; finished in T"},
        StopCase{"one_iteration",
                 {"--stress-count", "1", "flaky"},
                 0,
                 1,
                 "ok. 1 iteration: 1 passed; 0 failed; finished in T"},
        // The first iteration outlasts the duration; it runs whole, and no other starts.
        StopCase{"a_duration_shorter_than_an_iteration_runs_one",
                 {"--stress-duration", "1ms", "slow", "flaky"},
                 0,
                 1,
                 "ok. 1 iteration: 1 passed; 0 failed; finished in T"},
        // Nothing would change in another iteration; under a duration they would flood the
        // output until it passed.
        StopCase{"nothing_selected_runs_once",
                 {"--stress-count", "2", "no_such_test"},
                 0,
                 0,
                 "ok. 1 of 2 iterations: 1 passed; 0 failed; no test to run again; finished in T"},
        StopCase{"only_ignored_tests_under_a_long_duration_run_once",
                 {"--stress-duration", "1h", "todo"},
                 0,
                 0,
                 "ok. 1 iteration: 1 passed; 0 failed; no test to run again; finished in T"}),
    [](const testing::TestParamInfo<StopCase>& row) { return row.param.name; });

TEST(StressRun, ADurationStartsIterationsUntilItHasPassed) {
  const Outcome outcome = run_stress({"--stress-duration", "200ms", "steady"});
  EXPECT_EQ(outcome.exit_code, 0);
  const std::string out = masked(outcome.out);
  // The match holds iterators into out rather than copies, so out has to stay alive and unchanged
  // while result is used.
  const std::smatch result = [&out] {
    std::smatch match;
    std::regex_search(out, match,
                      std::regex("stress result: ok\\. ([0-9]+) iterations?: ([0-9]+) passed; 0 "
                                 "failed; finished in T\n\n$"));
    return match;
  }();
  // Stops the case here on a failed match, because group 1 would be empty and std::stoul throws on
  // an empty string.
  ASSERT_FALSE(result.empty()) << out;
  EXPECT_EQ(result[1], result[2]);
  // Under a duration the headers carry no count; one per iteration, numbered from 1.
  const std::size_t iterations = std::stoul(result[1]);
  for (std::size_t k = 1; k <= iterations; ++k) {
    EXPECT_NE(out.find("--- stress iteration " + std::to_string(k) + " ---\n"), std::string::npos)
        << k;
  }
  EXPECT_EQ(out.find("--- stress iteration " + std::to_string(iterations + 1) + " ---"),
            std::string::npos);
  // A slash would come from a header in the "1/3" form, which needs a known count.
  EXPECT_EQ(out.find('/'), std::string::npos) << out;
}

TEST(StressRun, StderrLinesNameTheIterationOfTheirTest) {
  const Outcome outcome = run_stress({"--stress-count", "2", "keeper"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_EQ(outcome.err,
            "LEAK keeper (iteration 1): left a process\n"
            "kept home of keeper (iteration 1) at /tmp/home-1\n"
            "LEAK keeper (iteration 2): left a process\n"
            "kept home of keeper (iteration 2) at /tmp/home-2\n");
}

TEST(StressRun, OnATerminalEachIterationsStatusLineCountsFromNone) {
  // This run needs its own environment, so it goes past run_stress and repeats what matters from
  // it: one test thread and flaky_runs set to 0.
  harness::detail::Environment terminal;
  terminal.term = "xterm";
  terminal.output_is_terminal = true;
  terminal.terminal_columns = 60;
  flaky_runs = 0;
  const Outcome outcome =
      run_harness({"--color=never", "--test-threads", "1", "--stress-count", "2", "flaky"},
                  stress_tests, terminal);
  const std::string& out = outcome.out;
  // The carriage return goes back to the start of the line, and the escape sequence erases what a
  // longer status left behind it. "0/1" is none done out of the one selected test.
  const std::string first = "\r0/1 done, running: flaky 0s\x1b[K";
  const std::size_t at = out.find(first);
  ASSERT_NE(at, std::string::npos) << out;
  // The second search starts at the header of iteration 2, so the first iteration's status line
  // cannot satisfy it. If that header is missing, the start is npos, and the check fails too.
  EXPECT_NE(out.find(first, out.find("--- stress iteration 2/2 ---")), std::string::npos) << out;
  EXPECT_EQ(out.find("1/1 done"), std::string::npos) << out;
}

TEST(StressRun, JsonWrapsEachIterationsSuiteAndEndsWithTheFigures) {
  const Outcome outcome = run_stress({"--format", "json", "--stress-count", "2", "flaky"});
  EXPECT_EQ(outcome.exit_code, 101);
  // The started and ended events of an iteration enclose its suite; the per-test figures and the
  // overall result follow the last one. In the raw string \n is a backslash and a letter, as JSON
  // escapes a line break.
  EXPECT_EQ(masked(outcome.out),
            R"({ "type": "iteration", "event": "started", "iteration": 1, "count": 2 }
{ "type": "suite", "event": "started", "test_count": 1 }
{ "type": "test", "event": "started", "name": "flaky" }
{ "type": "test", "name": "flaky", "event": "ok" }
{ "type": "suite", "event": "ok", "passed": 1, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 4, "exec_time": T }
{ "type": "iteration", "event": "ok", "iteration": 1, "count": 2, "exec_time": T }
{ "type": "iteration", "event": "started", "iteration": 2, "count": 2 }
{ "type": "suite", "event": "started", "test_count": 1 }
{ "type": "test", "event": "started", "name": "flaky" }
{ "type": "test", "name": "flaky", "event": "failed", "stdout": "\nthread 'flaky' panicked:\nevery second run fails\n" }
{ "type": "suite", "event": "failed", "passed": 0, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 4, "exec_time": T }
{ "type": "iteration", "event": "failed", "iteration": 2, "count": 2, "exec_time": T }
{ "type": "stress", "event": "test", "name": "flaky", "passed": 1, "failed": 1, "min": T, "median": T, "max": T }
{ "type": "stress", "event": "failed", "iterations": 2, "count": 2, "passed": 1, "failed": 1, "exec_time": T }
)");
}

TEST(StressRun, JsonTellsAStopAndLeavesOutTheCountUnderADuration) {
  const Outcome stopped =
      run_stress({"--format", "json", "--stress-count", "3", "--fail-fast", "flaky"});
  EXPECT_TRUE(
      masked(stopped.out)
          .ends_with(
              R"({ "type": "stress", "event": "failed", "iterations": 2, "count": 3, "passed": 1, "failed": 1, "stopped": true, "exec_time": T })"
              "\n"))
      << stopped.out;
  // slow outlasts the limit in its first iteration, so the number is known to be 1. The closing
  // brace right after it, and "passed" right after "iterations" at the end, show that no count key
  // is written.
  const Outcome timed = run_stress({"--format", "json", "--stress-duration", "1ms", "slow"});
  EXPECT_TRUE(
      masked(timed.out).starts_with(R"({ "type": "iteration", "event": "started", "iteration": 1 })"
                                    "\n"))
      << timed.out;
  EXPECT_TRUE(masked(timed.out).ends_with(
      R"({ "type": "stress", "event": "ok", "iterations": 1, "passed": 1, "failed": 0, "exec_time": T })"
      "\n"))
      << timed.out;
}

TEST(StressRun, JunitIsOneDocumentWhoseTestsCarryTheirIteration) {
  const Outcome outcome =
      run_stress({"--format", "junit", "--stress-count", "2", "flaky", "steady", "todo"});
  EXPECT_EQ(outcome.exit_code, 101);
  const std::string& out = outcome.out;
  EXPECT_EQ(out.find("<?xml"), out.rfind("<?xml")) << out;
  EXPECT_NE(out.find(R"(errors="0" failures="1" tests="6" skipped="2")"), std::string::npos) << out;
  for (const char* name : {"flaky (iteration 1)", "steady (iteration 1)", "todo (iteration 1)",
                           "steady (iteration 2)", "todo (iteration 2)"}) {
    EXPECT_NE(out.find(std::string("name=\"") + name + "\""), std::string::npos) << name;
  }
  EXPECT_NE(out.find(R"x(name="flaky (iteration 2)" time=")x"), std::string::npos) << out;
  EXPECT_NE(out.find(R"(><failure type="assert" message="every second run fails">)"),
            std::string::npos)
      << out;
}

struct Timed {
  TestResult result;
  std::chrono::milliseconds time;
};

struct FiguresCase {
  std::string name;
  std::vector<Timed> runs;
  /// passed, failed, min, median, max; unset when the test has no row.
  std::optional<std::array<long, 5>> row;
};

class StressFigures : public testing::TestWithParam<FiguresCase> {};

TEST_P(StressFigures, AreTheMinMedianAndMaxOfEveryRun) {
  constexpr harness::TestDesc desc{"t", false, std::nullopt};
  StressStats stats;
  for (const Timed& run : GetParam().runs) {
    stats.record(CompletedTest{desc, run.result, {}, run.time});
  }
  const auto rows = stats.summary().rows;
  if (!GetParam().row) {
    EXPECT_TRUE(rows.empty());
    return;
  }
  ASSERT_EQ(rows.size(), 1U);
  const auto ms = [](std::chrono::nanoseconds t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
  };
  const harness::detail::StressRow& row = rows.front();
  // The extra parentheses keep the commas in the braces from splitting the macro's arguments. One
  // comparison of five numbers prints them all on a failure.
  EXPECT_EQ((std::array<long, 5>{static_cast<long>(row.passed), static_cast<long>(row.failed),
                                 ms(row.min), ms(row.median), ms(row.max)}),
            *GetParam().row);
}

constexpr TestResult ok = TestResult::ok;
constexpr TestResult failed = TestResult::failed;

// Times come unsorted, so a median taken in order of arrival would be wrong: 40, 10, 30, 20 sorts
// to 10, 20, 30, 40 and gives (20 + 30) / 2 = 25. With 2, 4 and the failed run's 15000 the median
// is 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, StressFigures,
    testing::Values(FiguresCase{"one_run", {{ok, 7ms}}, std::array<long, 5>{1, 0, 7, 7, 7}},
                    FiguresCase{"an_odd_count_out_of_order",
                                {{ok, 30ms}, {ok, 10ms}, {ok, 20ms}},
                                std::array<long, 5>{3, 0, 10, 20, 30}},
                    FiguresCase{"an_even_count_takes_the_mean_of_the_middle_two",
                                {{ok, 40ms}, {ok, 10ms}, {ok, 30ms}, {ok, 20ms}},
                                std::array<long, 5>{4, 0, 10, 25, 40}},
                    // A failure at its time limit is still one of the test's times.
                    FiguresCase{"failures_count_and_their_times_too",
                                {{ok, 2ms}, {failed, 15000ms}, {ok, 4ms}},
                                std::array<long, 5>{2, 1, 2, 4, 15000}},
                    FiguresCase{
                        "an_ignored_test_has_no_row", {{TestResult::ignored, 0ms}}, std::nullopt}),
    [](const testing::TestParamInfo<FiguresCase>& row) { return row.param.name; });

struct DurationCase {
  const char* text;
  std::chrono::milliseconds value;
};

class StressDuration : public testing::TestWithParam<DurationCase> {};

TEST_P(StressDuration, AddsUpItsParts) {
  const auto parsed = harness::detail::parse_duration(GetParam().text);
  // std::get below throws when the other alternative is held, so a text that does not parse ends
  // the case here.
  ASSERT_TRUE(std::holds_alternative<std::chrono::milliseconds>(parsed));
  EXPECT_EQ(std::get<std::chrono::milliseconds>(parsed), GetParam().value);
}

// The parts are summed: 1h30m is 60 + 30 = 90 minutes and 1m1ms is 60000 + 1 = 60001 milliseconds,
// which also tells the unit m from ms. Leading zeros do not change the value, so 007s is 7
// seconds.
INSTANTIATE_TEST_SUITE_P(Cases, StressDuration,
                         testing::Values(DurationCase{"90s", 90s}, DurationCase{"10m", 10min},
                                         DurationCase{"1h", 1h}, DurationCase{"1h30m", 90min},
                                         DurationCase{"500ms", 500ms},
                                         DurationCase{"1m1ms", 60001ms}, DurationCase{"007s", 7s}),
                         [](const testing::TestParamInfo<DurationCase>& row) {
                           return param_name({row.param.text});
                         });

}  // namespace
}  // namespace harness_selftests
