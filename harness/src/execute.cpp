// Test execution with every exception caught, so that one failing test never stops the others.
#include "execute.hpp"

#include <fmt/format.h>

#include <exception>
#include <iterator>
#include <utility>
#include <vector>

#include "harness/check.hpp"
#include "harness/current_test.hpp"
#include "test_annotations.hpp"

namespace harness {

namespace {

// The test whose body runs on this thread.
thread_local std::string_view running_test;

}  // namespace

std::string_view current_test_name() noexcept {
  return running_test;
}

}  // namespace harness

namespace harness::detail {

namespace {

// Names the test as the current one for as long as its body runs.
class RunningTest {
 public:
  explicit RunningTest(std::string_view name) noexcept { running_test = name; }
  ~RunningTest() { running_test = {}; }
  RunningTest(const RunningTest&) = delete;
  RunningTest& operator=(const RunningTest&) = delete;
};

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
  CompletedTest completed{test.desc, TestResult::ok, {}, {}};
  const auto start = std::chrono::steady_clock::now();
  // What an earlier test body left on this thread is not this test's.
  (void)take_annotations();
  try {
    if (test.fn != nullptr) {
      const RunningTest running(test.desc.name);
      test.fn();
    }
  } catch (...) {
    completed.result = TestResult::failed;
    completed.output = failure_text(test.desc.name);
  }
  // The test's frames are unwound by now, so what their destructors added is here too.
  TestAnnotations annotations = take_annotations();
  if (completed.result == TestResult::failed) {
    completed.output = with_notes(std::move(completed.output), annotations.notes);
    completed.output += blocks_text(annotations.blocks);
    std::erase_if(annotations.marks, [](const Mark& mark) { return mark.kind.passing_only; });
  }
  completed.exec_time = std::chrono::steady_clock::now() - start;
  completed.marks = std::move(annotations.marks);
  completed.blocks = std::move(annotations.blocks);
  completed.reached_expected_end = annotations.reached_expected_end;
  return completed;
}

CompletedTest execute_with_retries(const TestDescAndFn& test, std::size_t retries,
                                   const std::function<void(std::size_t try_number)>& on_retry) {
  CompletedTest completed = execute_test(test);
  std::vector<FailedTry> failed_tries;
  std::vector<Mark> marks;
  while (completed.result == TestResult::failed && failed_tries.size() < retries) {
    failed_tries.push_back(FailedTry{std::move(completed.output), completed.exec_time});
    std::move(completed.marks.begin(), completed.marks.end(), std::back_inserter(marks));
    on_retry(failed_tries.size() + 1);
    completed = execute_test(test);
  }
  std::move(completed.marks.begin(), completed.marks.end(), std::back_inserter(marks));
  completed.marks = std::move(marks);
  completed.failed_tries = std::move(failed_tries);
  completed.max_tries = retries + 1;
  return completed;
}

}  // namespace harness::detail
