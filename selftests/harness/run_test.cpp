// The scheduler: start order, the limit on tests in flight, ignored tests, long-running notices.
#include "run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_tests.hpp"
#include "harness/current_test.hpp"

namespace harness_selftests {
namespace {

using harness::TestDesc;
using harness::TestDescAndFn;
using harness::detail::CompletedTest;
using harness::detail::RunConfig;
using harness::detail::TestResult;

// The bodies are plain functions, so the gauge of tests in flight, and the threads they ran on,
// have to live outside them.
std::atomic<int> in_flight{0};
// The highest value in_flight has reached. It has to be reset before each run that is measured,
// whereas in_flight returns to zero by itself as the bodies end.
std::atomic<int> most_in_flight{0};
// Guards threads_used while bodies insert from several threads. The test clears and reads the set
// without the lock, which is fine only because no body runs at those moments.
std::mutex threads_mutex;
// By kernel thread id: a thread's std::thread::id may be given again to the next thread.
std::set<pid_t> threads_used;

// Notes its thread, raises the gauge, stays in flight for a while and lowers the gauge again, so
// tests that overlap show up in most_in_flight.
void counted() {
  {
    const std::lock_guard lock(threads_mutex);
    threads_used.insert(::gettid());
  }
  const int now = ++in_flight;
  int seen = most_in_flight.load();
  // When the exchange fails, seen is reloaded with the current maximum and the condition is
  // checked again. With now at 3 and seen at 1, another thread storing 2 causes one more try,
  // while one storing 4 ends the loop. A plain store could overwrite a higher value with a lower
  // one.
  while (now > seen && !most_in_flight.compare_exchange_weak(seen, now)) {
  }
  // Without this pause the bodies could end too quickly to overlap, and a broken limit might go
  // unnoticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  --in_flight;
}

void fails() {
  throw std::runtime_error("fails");
}

// Runs until the test releases it (at most ten seconds, so that a fault cannot hang the run).
std::atomic<bool> release_held{false};
// Tells the test that the body has ended even when the observer is never told, which is the case
// after a fail-fast return.
std::atomic<bool> held_done{false};

void held() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!release_held && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Set after a release and after giving up alike. If run_tests waited for this body, the flag
  // would be true on return and the test would fail after ten seconds.
  held_done = true;
}

// The 300ms are chosen against the settings of the tests that use it: far above the 1ms notice and
// several times the 50ms tick.
void slow() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Turns each callback into one string, in the order of the calls, so that a whole run can be
// compared as a list. The vector has no lock, so callbacks must not overlap.
class Recorder final : public harness::detail::RunObserver {
 public:
  void on_test_start(const TestDesc& desc) override {
    events.push_back("start " + std::string(desc.name));
  }
  void on_timeout(const TestDesc& desc) override {
    events.push_back("timeout " + std::string(desc.name));
  }
  void on_test_completed(CompletedTest completed) override {
    const char* word = completed.result == TestResult::ok        ? "ok "
                       : completed.result == TestResult::ignored ? "ignored "
                                                                 : "failed ";
    events.push_back(word + std::string(completed.desc.name));
  }
  void on_test_retry(const TestDesc& desc, std::size_t try_number) override {
    events.push_back("try " + std::to_string(try_number) + " " + std::string(desc.name));
  }
  void on_tick() override { events.emplace_back("tick"); }
  std::vector<std::string> events;
};

TEST(RunTests, NeverHasMoreThanTheLimitInFlight) {
  std::vector<TestDescAndFn> tests;
  const std::array names{"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"};
  for (const char* name : names) {
    tests.push_back(TestDescAndFn{{name, false, std::nullopt}, counted});
  }
  // A limit of one checks the strictly serial case and three the shared one, with the same ten
  // tests.
  for (const std::size_t limit : {1U, 3U}) {
    most_in_flight = 0;
    threads_used.clear();
    Recorder recorder;
    harness::detail::run_tests(tests, RunConfig{limit, std::chrono::seconds(60)}, recorder);
    // An upper bound rather than equality, because how many bodies really overlap depends on the
    // system's scheduling.
    EXPECT_LE(most_in_flight.load(), static_cast<int>(limit));
    // The ten tests share the limit's worth of threads rather than starting one each.
    EXPECT_LE(threads_used.size(), limit);
    // Ten starts and ten results. The 60s limit for notices is never reached and no tick is
    // configured, so nothing else may be recorded.
    EXPECT_EQ(recorder.events.size(), 20U);
    // Every test is started, in the given order, and completes once.
    std::vector<std::string> starts;
    // Only the starts are compared in order, since with three threads the results may arrive in
    // another one.
    std::copy_if(recorder.events.begin(), recorder.events.end(), std::back_inserter(starts),
                 [](const std::string& e) { return e.starts_with("start "); });
    // Has to stop the test on a wrong count, because the loop below uses the same index for the
    // ten names.
    ASSERT_EQ(starts.size(), 10U);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      EXPECT_EQ(starts[i], "start " + std::string(names[i]));
    }
  }
}

// The ignored test takes its turn like the others: its start and its result come between those of
// "a" and "c", though its body is not run.
TEST(RunTests, OneThreadCompletesEachTestBeforeStartingTheNext) {
  const std::array tests{TestDescAndFn{{"a", false, std::nullopt}, counted},
                         TestDescAndFn{{"b", true, std::nullopt}, counted},
                         TestDescAndFn{{"c", false, std::nullopt}, counted}};
  Recorder recorder;
  harness::detail::run_tests(tests, RunConfig{1, std::chrono::seconds(60)}, recorder);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start a", "ok a", "start b", "ignored b",
                                                       "start c", "ok c"}));
}

TEST(RunTests, IgnoredTestsCompleteAtOnceWhileLiveOnesRun) {
  const std::array tests{TestDescAndFn{{"a_slow", false, std::nullopt}, slow},
                         TestDescAndFn{{"b_ignored", true, std::nullopt}, slow}};
  Recorder recorder;
  harness::detail::run_tests(tests, RunConfig{4, std::chrono::seconds(60)}, recorder);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start a_slow", "start b_ignored",
                                                       "ignored b_ignored", "ok a_slow"}));
}

// The body stays over the 1ms limit for nearly all of its 300ms, so a notice repeated on each
// check would show up as extra events.
TEST(RunTests, ALongTestIsReportedOnceBeforeItCompletes) {
  const std::array tests{TestDescAndFn{{"slow", false, std::nullopt}, slow}};
  Recorder recorder;
  harness::detail::run_tests(tests, RunConfig{2, std::chrono::milliseconds(1)}, recorder);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start slow", "timeout slow", "ok slow"}));
}

TEST(RunTests, TicksComeWhileATestRunsAndStopWithIt) {
  const std::array tests{TestDescAndFn{{"slow", false, std::nullopt}, slow}};
  Recorder recorder;
  harness::detail::run_tests(
      tests, RunConfig{2, std::chrono::seconds(60), std::chrono::milliseconds(50)}, recorder);
  // Start, result and at least two ticks. About five would fit into 300ms at one per 50ms, and the
  // lower bound leaves room for a busy machine.
  ASSERT_GE(recorder.events.size(), 4U);
  EXPECT_EQ(recorder.events.front(), "start slow");
  EXPECT_EQ(recorder.events.back(), "ok slow");
  EXPECT_TRUE(std::all_of(recorder.events.begin() + 1, recorder.events.end() - 1,
                          [](const std::string& e) { return e == "tick"; }));
}

TEST(RunTests, FailFastStartsNothingAfterTheFirstFailure) {
  const std::array tests{TestDescAndFn{{"a", false, std::nullopt}, counted},
                         TestDescAndFn{{"b", false, std::nullopt}, fails},
                         TestDescAndFn{{"c", false, std::nullopt}, counted}};
  Recorder recorder;
  harness::detail::run_tests(tests, RunConfig{1, std::chrono::seconds(60), std::nullopt, true},
                             recorder);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start a", "ok a", "start b", "failed b"}));
}

TEST(RunTests, FailFastReturnsWithoutWaitingAndNeverReportsWhatStillRuns) {
  const std::array tests{TestDescAndFn{{"a_held", false, std::nullopt}, held},
                         TestDescAndFn{{"b_fails", false, std::nullopt}, fails}};
  Recorder recorder;
  release_held = false;
  held_done = false;
  {
    // The returned value has to be kept in a variable. Dropped, it would be destroyed at once and
    // wait there for the held test, so held_done would already be true at the check below.
    const auto unfinished = harness::detail::run_tests(
        tests, RunConfig{2, std::chrono::seconds(60), std::nullopt, true}, recorder);
    EXPECT_FALSE(held_done.load());
    // Must come before the scope ends, or destroying unfinished would wait until the held body
    // gives up after ten seconds.
    release_held = true;
  }
  // Destroying what was left waited for the held test, which was never reported.
  EXPECT_TRUE(held_done.load());
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"start a_held", "start b_fails", "failed b_fails"}));
}

// Each try after the first is told before the test's one result; a passing test runs once.
TEST(RunTests, RetriesAFailedTestAndTellsEachTryBeforeItsResult) {
  for (const std::size_t threads : {1U, 3U}) {
    Recorder recorder;
    // The last value allows two more tries after the first, so a test that keeps failing runs
    // three times.
    RunConfig config{threads, std::chrono::seconds(60), std::nullopt, false, 2};
    harness::detail::run_tests(flaky_table(), config, recorder);
    // An event that was never recorded gets the position past the end, so the comparison fails
    // when the event expected first is missing.
    const auto position = [&recorder](const std::string& event) {
      return std::find(recorder.events.begin(), recorder.events.end(), event) -
             recorder.events.begin();
    };
    // Four events for always_fails (start, two retries, result), three for flaky_once (start, one
    // retry, result) and two for steady.
    EXPECT_EQ(recorder.events.size(), 9U) << threads;
    EXPECT_LT(position("try 2 always_fails"), position("try 3 always_fails"));
    EXPECT_LT(position("try 3 always_fails"), position("failed always_fails"));
    EXPECT_LT(position("try 2 flaky_once"), position("ok flaky_once"));
    EXPECT_LT(position("start steady"), position("ok steady"));
  }
}

// A test body, and only its own thread, knows which test it is; so does a retry.
TEST(CurrentTestName, IsTheRunningTestsWithinItsBodyOnly) {
  // Static, so that the lambdas can use it without a capture and still serve as plain function
  // pointers.
  static std::vector<std::string> seen;
  seen.clear();
  const std::array tests{
      TestDescAndFn{{"first", false, std::nullopt},
                    [] {
                      seen.emplace_back(harness::current_test_name());
                      // The inner thread belongs to no test and so records an empty name. Joining
                      // it before the body ends keeps the writes to seen one after another, which
                      // is why no lock is needed.
                      std::thread([] { seen.emplace_back(harness::current_test_name()); }).join();
                    }},
      TestDescAndFn{{"second", false, std::nullopt},
                    [] { seen.emplace_back(harness::current_test_name()); }}};
  Recorder recorder;
  harness::detail::run_tests(tests, RunConfig{1, std::chrono::seconds(60), std::nullopt}, recorder);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "", "second"}));
  EXPECT_EQ(harness::current_test_name(), "");
}

}  // namespace
}  // namespace harness_selftests
