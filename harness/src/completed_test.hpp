// The outcome of one test as it travels from its worker thread to the main thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "harness/test.hpp"
#include "test_annotations.hpp"

namespace harness::detail {

enum class TestResult { ok, failed, ignored };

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
  /// The stress iteration that ran it, counting from 1; 0 outside a stress run.
  std::size_t iteration = 0;
};

}  // namespace harness::detail
