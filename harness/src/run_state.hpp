// Counters and collected outputs of a run, kept by the console and read by the formatters.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "completed_test.hpp"

namespace harness::detail {

/// The report of a flaky test that --fail-on-flaky fails: "\npassed on try K of N, and
/// --fail-on-flaky fails a flaky test\n".
std::string flaky_failure_text(const CompletedTest& completed);

/// What has happened so far in a run.
struct RunState {
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t measured = 0;
  std::size_t filtered_out = 0;
  /// Tests that passed on a retry; counted as passed, or as failed under fail_on_flaky.
  std::size_t flaky = 0;
  /// How many times a failed test runs again (--retries); the summary counts the flaky tests
  /// when it is not 0.
  std::size_t retries = 0;
  /// --fail-on-flaky: a flaky test counts as failed, and is kept with the failures.
  bool fail_on_flaky = false;
  /// Failed tests with their failure texts, in completion order.
  std::vector<CompletedTest> failures;
  /// Passed tests (flaky ones too) with their captured output, in completion order.
  std::vector<CompletedTest> successes;
  /// Wall time of the whole run, set before the run's end is reported.
  std::chrono::duration<double> exec_time{0};
  /// --show-output: report the successes too.
  bool show_output = false;
  /// The stress iteration this run is, counting from 1; 0 outside a stress run.
  std::size_t iteration = 0;

  /// Counts `completed`, tags it with the iteration and keeps a passed or failed test for the
  /// report, without a copy; returns the test where it is kept (an ignored one where it was
  /// given).
  const CompletedTest& record(CompletedTest&& completed);
};

}  // namespace harness::detail
