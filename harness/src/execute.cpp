// Test execution with every exception caught, so that one failing test never stops the others.
#include "execute.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>
#include <vector>

#include "harness/check.hpp"
#include "keep_homes_setting.hpp"
#include "leak_marks.hpp"
#include "notes.hpp"
#include "recorded_process.hpp"

namespace harness::detail {

namespace {

std::string failure_text(std::string_view name) {
  try {
    throw;
  } catch (const TestFailure& failure) {
    const Location& where = failure.where();
    return fmt::format("\nthread '{}' panicked at {}:{}:{}:\n{}\n", name, where.file, where.line,
                       where.column, failure.message());
  } catch (const std::exception& error) {
    return fmt::format("\nthread '{}' panicked:\n{}\n", name, error.what());
  } catch (...) {
    return fmt::format("\nthread '{}' panicked:\nunknown exception\n", name);
  }
}

// The notes, each on a line of its own, after the failure text's closing line end.
std::string with_notes(std::string text, const std::vector<std::string>& notes) {
  for (const std::string& line : notes) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace

CompletedTest execute_test(const TestDescAndFn& test) {
  CompletedTest completed{test.desc, TestResult::ok, {}, {}, {}};
  const auto start = std::chrono::steady_clock::now();
  clear_notes();
  // Marks left by an earlier test body on this thread are not this test's.
  (void)take_leak_marks();
  (void)take_kept_homes();
  (void)take_processes();
  (void)take_homes_left();
  try {
    if (test.fn != nullptr) {
      test.fn();
    }
  } catch (...) {
    completed.result = TestResult::failed;
    // The test's frames are unwound by now, so the notes their destructors added are here.
    completed.output = with_notes(failure_text(test.desc.name), take_notes());
  }
  clear_notes();
  completed.processes = take_processes();
  if (completed.result == TestResult::failed) {
    completed.output += process_blocks(completed.processes);
  }
  completed.exec_time = std::chrono::steady_clock::now() - start;
  completed.leaks = take_leak_marks();
  completed.homes_left = take_homes_left();
  // A failure's notes already say where its home is kept.
  std::vector<std::string> kept = take_kept_homes();
  if (completed.result == TestResult::ok) {
    completed.kept_homes = std::move(kept);
  }
  return completed;
}

CompletedTest ignored_result(const TestDesc& desc) {
  return CompletedTest{desc, TestResult::ignored, {}, {}, {}};
}

}  // namespace harness::detail
