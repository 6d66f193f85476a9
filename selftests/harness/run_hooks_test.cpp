// The program's hooks: the step before the tests and the one at the end, the interrupt report
// handed over for the run's length, and the stop of tests still running when a run ends early.
#include "harness/run_hooks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness/check.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

// The step before the tests and the one at their end are taken in a run that runs tests, also
// one that selects none, around the tests; never for a listing, help or a bad command line.
int steps_taken = 0;
int ends_taken = 0;
bool step_before_test = false;

void records_the_step() {
  step_before_test = steps_taken == 1 && ends_taken == 0;
}

struct StepCase {
  std::vector<const char*> args;
  int steps;
};

class StepBeforeTests : public testing::TestWithParam<StepCase> {};

TEST_P(StepBeforeTests, IsTakenOnceOnlyInARunThatRunsTests) {
  static const harness::TestDescAndFn table[] = {
      {{"only_test", false, std::nullopt}, records_the_step}};
  steps_taken = 0;
  ends_taken = 0;
  step_before_test = false;
  const Outcome outcome = run_harness(
      GetParam().args, table,
      harness::RunHooks{.before_tests = [] { ++steps_taken; }, .finished = [] { ++ends_taken; }});
  EXPECT_EQ(steps_taken, GetParam().steps) << outcome.out << outcome.err;
  EXPECT_EQ(ends_taken, GetParam().steps) << outcome.out << outcome.err;
  EXPECT_EQ(step_before_test, GetParam().steps == 1 && GetParam().args.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StepBeforeTests,
    testing::Values(StepCase{{}, 1}, StepCase{{"no_such_test"}, 1}, StepCase{{"--list"}, 0},
                    StepCase{{"--list", "--ignored"}, 0}, StepCase{{"--help"}, 0},
                    StepCase{{"--bogus-flag"}, 0}, StepCase{{"--test-threads=0"}, 0}),
    [](const testing::TestParamInfo<StepCase>& row) { return param_name(row.param.args); });

// What the interrupt_report hook was given, in order: whether each function was set.
std::vector<bool> reports_given;
harness::InterruptReport held_report;

void passes() {}

// Calls the report as the program's signal handling would, while the test runs.
void reports_an_interrupt() {
  held_report(SIGINT);
}

TEST(InterruptReportHook, IsGivenTheRunsReportForTheRunAndAnEmptyOneAfterIt) {
  static const harness::TestDescAndFn table[] = {
      {{"a_passes", false, std::nullopt}, passes},
      {{"b_reports_an_interrupt", false, std::nullopt}, reports_an_interrupt},
      {{"c_passes", false, std::nullopt}, passes}};
  reports_given.clear();
  const Outcome outcome =
      run_harness({"--test-threads", "1"}, table,
                  harness::RunHooks{.interrupt_report = [](harness::InterruptReport r) {
                    reports_given.push_back(static_cast<bool>(r));
                    held_report = std::move(r);
                  }});
  EXPECT_EQ(reports_given, (std::vector<bool>{true, false}));
  EXPECT_NE(outcome.out.find("test b_reports_an_interrupt ... \n"
                             "run interrupted by SIGINT: 1 passed; 0 failed; 0 ignored; 1 still "
                             "running; 1 not started\n\npassed:\n    a_passes\n\n"
                             "still running:\n    b_reports_an_interrupt\n"),
            std::string::npos)
      << outcome.out;
}

// The slow test runs until the hook lets it go, so the hook sees it still running.
std::atomic<bool> let_go{false};
std::atomic<bool> slow_done{false};
std::vector<std::string> hook_saw;

void fails_at_once() {
  FDI_CHECK(false, "fails at once");
}

void runs_until_let_go() {
  while (!let_go) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  slow_done = true;
}

const harness::TestDescAndFn fail_fast_table[] = {
    {{"a_runs_until_let_go", false, std::nullopt}, runs_until_let_go},
    {{"b_fails_at_once", false, std::nullopt}, fails_at_once}};

TEST(StoppedEarlyHook, BracketsTheWaitForTheTestsStillRunningAfterTheSummary) {
  let_go = false;
  slow_done = false;
  hook_saw.clear();
  const Outcome outcome =
      run_harness({"--fail-fast", "--test-threads", "2"}, fail_fast_table,
                  harness::RunHooks{.stopped_early = [](const std::function<void()>& wait) {
                    hook_saw.push_back(slow_done ? "done" : "running");
                    let_go = true;
                    wait();
                    hook_saw.push_back(slow_done ? "done" : "running");
                  }});
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(hook_saw, (std::vector<std::string>{"running", "done"}));
  EXPECT_NE(outcome.out.find("test result: FAILED. 0 passed; 1 failed;"), std::string::npos)
      << outcome.out;
}

}  // namespace
}  // namespace harness_selftests
