// --shuffle and --shuffle-seed, --report-time and --fail-fast, compared with libtest's output.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "completed_test.hpp"
#include "fake_tests.hpp"
#include "formatters/json.hpp"
#include "formatters/pretty.hpp"
#include "harness/check.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

using namespace std::chrono_literals;
using harness::detail::CompletedTest;
using harness::detail::FormatterConfig;
using harness::detail::RunState;
using harness::detail::TestResult;

// libtest's order for seed 7 over the ten names it was recorded on.
constexpr const char* seed_7_serial_run = R"(
running 10 tests (shuffle seed: 7)
test sollo_download_appends_pending_commune ... ok
test stale_signoff_md_does_not_kill_fresh_live_start ... ok
test wrapper_consume_happy_path ... ok
test scan_emits_file_drop_event ... ok
test sollo_download_appends_both_pending_when_both_exist ... ok
test signoff_listener_exits_zero ... ok
test listener_emits_init_stale_signoff_status_for_stale_file ... ok
test wrapper_kind_validation_rejects_rogue_kind ... ok
test wrapper_path_validation_rejects_non_claude_dir ... ok
test wrapper_retains_on_exit_nonzero ... ok

test result: ok. 10 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in T

)";

// One test thread makes the order of the lines the order of the runs, so the whole output can be
// compared with the recorded text once the duration has become T.
TEST(Shuffle, ASeedGivesLibtestsOrder) {
  const Outcome outcome =
      run_harness({"--shuffle-seed", "7", "--test-threads", "1"}, recorded_shuffle_table());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(normalise_time(outcome.out), seed_7_serial_run);
  EXPECT_EQ(outcome.err, "");
}

// The variable alone has to turn shuffling on: the first run passes nothing but the thread count
// and must still give the order recorded for seed 7.
TEST(Shuffle, TheSeedVariableStandsInForTheOptionAndTheOptionWins) {
  harness::detail::Environment env;
  env.shuffle_seed = "7";
  EXPECT_EQ(normalise_time(run_harness({"--test-threads", "1"}, recorded_shuffle_table(), env).out),
            seed_7_serial_run);
  // The environment still holds 7 here, so a header with 8 shows that the option was taken. Only
  // the header is compared, because the recorded order belongs to seed 7.
  const Outcome flag_wins =
      run_harness({"--shuffle-seed=8", "--test-threads=1"}, recorded_shuffle_table(), env);
  EXPECT_NE(flag_wins.out.find("running 10 tests (shuffle seed: 8)\n"), std::string::npos);
  // A value that is not a number ends the run with 101 and an empty standard output, so it is
  // rejected before the "running" header. The argument list is empty, which shows that the
  // variable is read without any shuffle option.
  env.shuffle_seed = "seven";
  const Outcome bad = run_harness({}, recorded_shuffle_table(), env);
  EXPECT_EQ(bad.exit_code, 101);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "error: RUST_TEST_SHUFFLE_SEED is `seven`, should be a number.\n");
}

// A test is selected when either filter matches its name: "sollo" picks two names and "scan" one.
// The seed then orders those three, and the other seven of the ten are counted as filtered out.
TEST(Shuffle, TheOrderDependsOnWhichTestsWereSelected) {
  const Outcome outcome = run_harness(
      {"--shuffle-seed", "7", "--test-threads", "1", "sollo", "scan"}, recorded_shuffle_table());
  EXPECT_EQ(normalise_time(outcome.out), R"(
running 3 tests (shuffle seed: 7)
test sollo_download_appends_pending_commune ... ok
test scan_emits_file_drop_event ... ok
test sollo_download_appends_both_pending_when_both_exist ... ok

test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 7 filtered out; finished in T

)");
}

// A seed taken from the clock cannot be known beforehand, so the checks stop right after the label
// that comes before the number. The single selected test keeps the rest of the header fixed.
TEST(Shuffle, WithoutASeedTheClockGivesOneAndEveryFormatNamesIt) {
  harness::detail::Environment env;
  env.shuffle = "1";
  const Outcome from_variable = run_harness({"-q", "circle"}, shapes_table(), env);
  EXPECT_TRUE(from_variable.out.starts_with("\nrunning 1 test (shuffle seed: "))
      << from_variable.out;
  // The value "0" leaves shuffling off although the variable is set, so the header must go
  // straight from the test count to the line's end.
  env.shuffle = "0";
  EXPECT_TRUE(run_harness({"circle"}, shapes_table(), env).out.starts_with("\nrunning 1 test\n"));

  const Outcome json = run_harness({"--shuffle", "--format", "json", "circle"}, shapes_table());
  EXPECT_TRUE(json.out.starts_with(
      R"({ "type": "suite", "event": "started", "test_count": 1, "shuffle_seed": )"))
      << json.out;
  // Zero is a seed like other numbers and must not be taken for a missing one. As it is known
  // here, the whole first JSON line can be matched up to its newline.
  const Outcome seeded =
      run_harness({"--shuffle-seed", "0", "--format", "json", "circle"}, shapes_table());
  EXPECT_TRUE(seeded.out.starts_with(
      R"({ "type": "suite", "event": "started", "test_count": 1, "shuffle_seed": 0 })"
      "\n"))
      << seeded.out;
}

// The same selection is run with and without the option. Once the times are cut out of the timed
// output, the two texts must be equal, so a change elsewhere in the report fails the test too.
TEST(ReportTime, PrettyLinesOfTestsThatRanEndWithTheirTimeAndNothingElseChanges) {
  // The filters are given as c, d, b, yet the results are expected as b, c, d: filters select
  // tests and do not order them. One thread keeps both runs in the same order.
  const std::vector<const char*> args{"--test-threads", "1", "c_", "d_", "b_"};
  std::vector<const char*> timed_args{"--report-time"};
  timed_args.insert(timed_args.end(), args.begin(), args.end());
  const Outcome outcome = run_harness(timed_args, mixed_table());
  EXPECT_EQ(outcome.exit_code, 101);
  // The mask replaces the number together with its closing "s>", so "ok <0.000s>" becomes "ok <T".
  std::string timed = mask_numbers(normalise_time(outcome.out), " <", "s>");
  // The failed test carries a time because its body ran, while the ignored one has none and ends
  // right after "ignored".
  EXPECT_NE(timed.find("\ntest b_fails_early ... FAILED <T\ntest c_passes ... ok <T\ntest "
                       "d_ignored_without_reason ... ignored\n"),
            std::string::npos)
      << timed;
  // Each pass removes one three-character " <T" and searches again from the start, until none is
  // left.
  for (std::size_t at; (at = timed.find(" <T")) != std::string::npos;) {
    timed.erase(at, 3);
  }
  EXPECT_EQ(timed, normalise_time(run_harness(args, mixed_table()).out));
}

// Both runs select one test, so the two terse outputs can differ only in what the option adds,
// which must be nothing.
TEST(ReportTime, TerseIsUnchanged) {
  EXPECT_EQ(normalise_time(run_harness({"--report-time", "-q", "c_"}, mixed_table()).out),
            normalise_time(run_harness({"-q", "c_"}, mixed_table()).out));
}

TEST(ReportTime, JsonResultsOfTestsThatRanCarryExecTime) {
  const Outcome outcome = run_harness(
      {"--report-time", "--format=json", "--test-threads=1", "b_", "c_", "d_"}, mixed_table());
  // The empty end marker makes the mask replace the number alone and keep the comma or brace after
  // it. The suite's closing event has a time as well, but the ignored test's result has none.
  // Three of the five tests are selected, hence "filtered_out": 2.
  EXPECT_EQ(mask_numbers(outcome.out, "\"exec_time\": ", ""),
            R"({ "type": "suite", "event": "started", "test_count": 3 }
{ "type": "test", "event": "started", "name": "b_fails_early" }
{ "type": "test", "name": "b_fails_early", "event": "failed", "exec_time": T, "stdout": "\nthread 'b_fails_early' panicked:\nb failed\n" }
{ "type": "test", "event": "started", "name": "c_passes" }
{ "type": "test", "name": "c_passes", "event": "ok", "exec_time": T }
{ "type": "test", "event": "started", "name": "d_ignored_without_reason" }
{ "type": "test", "name": "d_ignored_without_reason", "event": "ignored" }
{ "type": "suite", "event": "failed", "passed": 1, "failed": 1, "ignored": 1, "measured": 0, "filtered_out": 2, "exec_time": T }
)");
}

// One row holds a finished test's time and settings, then the text expected from each of the two
// formatters. The last three fields have defaults, so rows without a budget need only the first
// four values.
struct TimeCase {
  std::chrono::nanoseconds exec_time;
  bool use_color;
  std::string pretty_tail;  // what follows "ok" on the line
  // JSON writes seconds with as many decimals as the value needs, while the pretty line has three.
  // 200ms is "0.2" here and "0.200" there, and 12345ns is "0.000012345" against "0.000".
  std::string json_time;
  std::chrono::milliseconds budget{0};                          // the test's time budget
  std::optional<harness::detail::TimeThresholds> thresholds{};  // RUST_TEST_TIME_INTEGRATION's
  bool reached_expected_end = false;                            // ran until its budget as planned
};

class TimeRendering : public testing::TestWithParam<TimeCase> {};

// The formatters get a hand-made result and no test is run, so the time is exact and values right
// on a colour threshold can be checked.
TEST_P(TimeRendering, AsLibtestWritesIt) {
  const TimeCase& param = GetParam();
  CompletedTest completed{
      {"t", false, std::nullopt, {}, param.budget}, TestResult::ok, {}, param.exec_time};
  completed.reached_expected_end = param.reached_expected_end;
  FormatterConfig config;
  config.use_color = param.use_color;
  config.time_thresholds = param.thresholds;
  // on_result is called with no start event before it, and that one call is expected to write the
  // complete line, test name included.
  config.multithreaded = true;
  config.report_time = true;
  RunState state;

  std::ostringstream pretty_out;
  harness::detail::PrettyFormatter pretty(pretty_out, config);
  pretty.on_result(completed, state);
  // The green of "ok" is reset before the time begins, so a coloured tail has to bring its own
  // colour and reset codes.
  const std::string ok = param.use_color ? "\x1b[32mok\x1b(B\x1b[m" : "ok";
  EXPECT_EQ(pretty_out.str(), "test t ... " + ok + param.pretty_tail + "\n");

  std::ostringstream json_out;
  harness::detail::JsonFormatter json(json_out, config);
  json.on_result(completed, state);
  // The JSON formatter gets the same configuration, colour included, but its text must stay free
  // of escape codes. "expected_end" is written only for a test that ran until its budget as
  // planned.
  EXPECT_EQ(json_out.str(),
            R"({ "type": "test", "name": "t", "event": "ok", "exec_time": )" + param.json_time +
                (param.reached_expected_end ? R"(, "expected_end": "limit")" : "") + " }\n");
}

// The rows sit on the thresholds, which are inclusive. For a 15s budget, half is 7.5s and four
// fifths is 12s, so 7499ms stays plain, 7500ms is yellow and 12s is red. With the expected end,
// 1.1 times 15s is 16.5s and 1.25 times is 18.75s. The last row is red at 1ms because thresholds
// of zero replace those of its budget.
INSTANTIATE_TEST_SUITE_P(
    Times, TimeRendering,
    testing::Values(TimeCase{15'084'321'000ns, false, " <15.084s>", "15.084321"},
                    TimeCase{15s, false, " <15.000s>", "15"},
                    TimeCase{200ms, false, " <0.200s>", "0.2"},
                    TimeCase{12'345ns, false, " <0.000s>", "0.000012345"},
                    // Coloured from libtest's integration-test thresholds on, space included.
                    TimeCase{499ms, true, " <0.499s>", "0.499"},
                    TimeCase{500ms, true, "\x1b[33m <0.500s>\x1b(B\x1b[m", "0.5"},
                    TimeCase{1s, true, "\x1b[31m <1.000s>\x1b(B\x1b[m", "1"},
                    // A test with a budget: yellow from half of it, red from four fifths.
                    TimeCase{1s, true, " <1.000s>", "1", 15s},
                    TimeCase{7499ms, true, " <7.499s>", "7.499", 15s},
                    TimeCase{7500ms, true, "\x1b[33m <7.500s>\x1b(B\x1b[m", "7.5", 15s},
                    TimeCase{12s, true, "\x1b[31m <12.000s>\x1b(B\x1b[m", "12", 15s},
                    // One that ran until its budget as it expects: judged against the budget,
                    // yellow from 1.1 times it and red from 1.25 times.
                    TimeCase{15'300ms, true, " <15.300s>", "15.3", 15s, std::nullopt, true},
                    TimeCase{16'500ms, true, "\x1b[33m <16.500s>\x1b(B\x1b[m", "16.5", 15s,
                             std::nullopt, true},
                    TimeCase{18'750ms, true, "\x1b[31m <18.750s>\x1b(B\x1b[m", "18.75", 15s,
                             std::nullopt, true},
                    // The variable's thresholds count for every test, budget or not.
                    TimeCase{1ms, true, "\x1b[31m <0.001s>\x1b(B\x1b[m", "0.001", 15s,
                             harness::detail::TimeThresholds{0ms, 0ms}}),
    [](const testing::TestParamInfo<TimeCase>& row) {
      // GoogleTest needs a unique name for each row, made of letters, digits and underscores. The
      // time alone is not enough: the two rows of one second differ only by "_budget15000ms".
      return std::to_string(row.param.exec_time.count()) + "ns" +
             (row.param.use_color ? "_coloured" : "") +
             (row.param.budget.count() != 0
                  ? "_budget" + std::to_string(row.param.budget.count()) + "ms"
                  : "") +
             (row.param.thresholds ? "_thresholds_set" : "") +
             (row.param.reached_expected_end ? "_expected_end" : "");
    });

TEST(ReportTime, TheColourThresholdsComeFromTheIntegrationTimeVariable) {
  harness::detail::Environment env;
  env.term = "xterm";
  // With both thresholds at zero every duration reaches the critical one, so even a time shown as
  // 0.000 is red.
  env.time_integration = "0,0";
  const Outcome critical =
      run_harness({"--report-time", "--color=always", "c_"}, mixed_table(), env);
  EXPECT_NE(critical.out.find("test c_passes ... \x1b[32mok\x1b(B\x1b[m\x1b[31m <0.000s>"),
            std::string::npos)
      << critical.out;
  // The warning threshold stays at zero and the critical one moves far out of reach, so the same
  // quick test now turns yellow.
  env.time_integration = "0,100000";
  const Outcome warn = run_harness({"--report-time", "--color=always", "c_"}, mixed_table(), env);
  EXPECT_NE(warn.out.find("test c_passes ... \x1b[32mok\x1b(B\x1b[m\x1b[33m <0.000s>"),
            std::string::npos)
      << warn.out;
}

TEST(ReportTime, ABadIntegrationTimeVariableStopsTheRunAsLibtestDoes) {
  // Each value fails at a different step. "500" has no comma, and "5x,10" has a first part that is
  // not a number. "5,10,20" is split at its first comma only, so the error quotes "10,20". "20,10"
  // parses but puts the warning above the critical time.
  const std::pair<const char*, const char*> cases[] = {
      {"500",
       "Duration variable RUST_TEST_TIME_INTEGRATION expected to have 2 numbers separated "
       "by comma, but got 500"},
      {"5x,10",
       "Duration value in variable RUST_TEST_TIME_INTEGRATION is expected to be a "
       "number, but got 5x"},
      {"5,10,20",
       "Duration value in variable RUST_TEST_TIME_INTEGRATION is expected to be a "
       "number, but got 10,20"},
      {"20,10", "Test execution warn time should be less or equal to the critical time"}};
  for (const auto& [value, error] : cases) {
    harness::detail::Environment env;
    env.time_integration = value;
    const Outcome outcome = run_harness({"--report-time", "c_"}, mixed_table(), env);
    // The exit code is 101 and standard output stays empty, so the variable is checked before the
    // run's header is written.
    EXPECT_EQ(outcome.exit_code, 101) << value;
    EXPECT_EQ(outcome.out, "") << value;
    EXPECT_EQ(outcome.err, std::string("error: ") + error + "\n");
    // Without --report-time the variable is not read.
    EXPECT_EQ(run_harness({"c_"}, mixed_table(), env).exit_code, 0) << value;
  }
}

// The exit code, the empty report and the error stream are separate fields because they vary
// independently: "warn" exits with 0 and still writes to the error stream.
struct NoTestsCase {
  std::vector<const char*> args;
  int exit_code;
  bool empty_run_reported;  // "running 0 tests" and its summary are written
  std::string err;
};

class NoTestsChoice : public testing::TestWithParam<NoTestsCase> {};

// A selection without a test passes as libtest's does, warns, or fails before any report; a
// selection with one (an ignored one included) is not affected.
TEST_P(NoTestsChoice, DecidesWhatARunWithoutTestsDoes) {
  const NoTestsCase& param = GetParam();
  const Outcome outcome = run_harness(param.args, mixed_table());
  EXPECT_EQ(outcome.exit_code, param.exit_code);
  // The comparison works in both directions. In the last row an ignored test is selected, so the
  // header counts one test and "running 0 tests" must be absent, even under --no-tests=fail.
  EXPECT_EQ(outcome.out.find("\nrunning 0 tests\n") != std::string::npos, param.empty_run_reported)
      << outcome.out;
  EXPECT_EQ(outcome.err, param.err);
}

// The first two rows expect the same outcome, which makes "pass" the default. The option is given
// both as one argument with "=" and as two. Test names are built from the arguments, so each row
// needs a different list.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoTestsChoice,
    testing::Values(
        NoTestsCase{{"no_such_test"}, 0, true, ""},
        NoTestsCase{{"--no-tests=pass", "no_such_test"}, 0, true, ""},
        NoTestsCase{{"--no-tests", "warn", "no_such_test"}, 0, true, "warning: no tests to run\n"},
        NoTestsCase{{"--no-tests=fail", "no_such_test"}, 101, false, "error: no tests to run\n"},
        NoTestsCase{{"--no-tests=fail", "--exact", "d_ignored_without_reason"}, 0, false, ""}),
    [](const testing::TestParamInfo<NoTestsCase>& row) { return param_name(row.param.args); });

// The header still announces all five tests, but the summary counts only the one that finished.
// The four that were never started appear neither as ignored nor as filtered out.
TEST(FailFast, ASerialRunStopsAtTheFirstFailureWithItsReport) {
  const Outcome outcome = run_harness({"--fail-fast", "--test-threads", "1"}, mixed_table());
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(normalise_time(outcome.out), R"(
running 5 tests
test a_fails_late ... FAILED

failures:

---- a_fails_late stdout ----

thread 'a_fails_late' panicked at tests/multi_fail.cpp:11:5:
a failed


failures:
    a_fails_late

test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in T

)");
}

// Without a failure the option must leave no trace, so the expected text is simply the output of
// the same run without it.
TEST(FailFast, APassingRunIsUnchanged) {
  const Outcome outcome = run_harness({"--fail-fast", "--test-threads", "1"}, shapes_table());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(normalise_time(outcome.out),
            normalise_time(run_harness({"--test-threads", "1"}, shapes_table()).out));
}

TEST(FailFast, JsonEndsWithTheSuiteEventRightAfterTheFailure) {
  // One thread is needed here: with more, c_passes could already have started by the time
  // b_fails_early fails.
  const Outcome outcome = run_harness(
      {"--fail-fast", "--format", "json", "--test-threads", "1", "b_", "c_"}, mixed_table());
  // The suite announces two tests but its totals add up to one, since c_passes gets neither a
  // start event nor a result. Without --report-time the test's result has no time, so the mask
  // only changes the suite's.
  EXPECT_EQ(mask_numbers(outcome.out, "\"exec_time\": ", ""),
            R"({ "type": "suite", "event": "started", "test_count": 2 }
{ "type": "test", "event": "started", "name": "b_fails_early" }
{ "type": "test", "name": "b_fails_early", "event": "failed", "stdout": "\nthread 'b_fails_early' panicked:\nb failed\n" }
{ "type": "suite", "event": "failed", "passed": 0, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 3, "exec_time": T }
)");
}

}  // namespace
}  // namespace harness_selftests
