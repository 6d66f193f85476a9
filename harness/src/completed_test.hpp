// The outcome of one test as it travels from its worker thread to the main thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "harness/test.hpp"
#include "test_annotations.hpp"

namespace harness::detail {

enum class TestResult { ok, failed, ignored };

/// A try of a test that failed, after which the test ran again (--retries).
struct FailedTry {
  /// Its failure text, as a failed test's output holds it.
  std::string output;
  std::chrono::nanoseconds exec_time{0};
};

/// One finished (or ignored) test, handed over by value.
struct CompletedTest {
  TestDesc desc;
  TestResult result = TestResult::ok;
  /// What the test left for its report: the failure text of a failed test, empty otherwise.
  std::string output;
  std::chrono::nanoseconds exec_time{0};
  /// Its marks (harness::mark), in order; a failed test's holds none of the passing-only kinds.
  std::vector<Mark> marks{};
  /// Its report blocks (harness::add_block), in order.
  std::vector<RecordedBlock> blocks{};
  /// Set when the test ran until its time budget as it expects (harness::reached_expected_end).
  bool reached_expected_end = false;
  /// The stress iteration that ran it, counting from 1; 0 outside a stress run.
  std::size_t iteration = 0;
  /// The tries that failed before the last one, in order; empty when it ran once. The fields
  /// above are the last try's, except the marks, which are every try's.
  std::vector<FailedTry> failed_tries{};
  /// How many tries it was allowed: 1 + --retries.
  std::size_t max_tries = 1;

  /// Passed after failing: on a retry.
  [[nodiscard]] bool flaky() const { return result == TestResult::ok && !failed_tries.empty(); }
  /// Which try its result is, counting from 1.
  [[nodiscard]] std::size_t tries() const { return failed_tries.size() + 1; }
};

/// An ignored test's result, without running anything.
inline CompletedTest ignored_result(const TestDesc& desc) {
  return CompletedTest{desc, TestResult::ignored, {}, {}};
}

}  // namespace harness::detail
