// The outcome of one test as it travels from its worker thread to the main thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "harness/test.hpp"
#include "recorded_process.hpp"

namespace harness::detail {

enum class TestResult { ok, failed, ignored };

/// One finished (or ignored) test, handed over by value.
struct CompletedTest {
  TestDesc desc;
  TestResult result = TestResult::ok;
  /// What the test left for its report: the failure text of a failed test, empty otherwise.
  std::string output;
  std::chrono::nanoseconds exec_time{0};
  /// Why the test is leaky (harness::mark_leaky), in order; empty for most tests.
  std::vector<std::string> leaks{};
  /// Where a passing test kept its homes (harness::report_kept_home), in order.
  std::vector<std::string> kept_homes{};
  /// The processes the test ran (harness::record_process), in order.
  std::vector<RecordedProcess> processes{};
  /// The stress iteration that ran it, counting from 1; 0 outside a stress run.
  std::size_t iteration = 0;
  /// What the test's homes left on disk (harness::report_home_left), pass or fail, in order.
  std::vector<std::string> homes_left{};
};

}  // namespace harness::detail
