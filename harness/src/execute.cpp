// Test execution with every exception caught, so that one failing test never stops the others.
#include "execute.hpp"

#include <fmt/format.h>

#include <exception>

#include "harness/check.hpp"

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

}  // namespace

CompletedTest execute_test(const TestDescAndFn& test) {
  CompletedTest completed{test.desc, TestResult::ok, {}, {}};
  const auto start = std::chrono::steady_clock::now();
  try {
    if (test.fn != nullptr) {
      test.fn();
    }
  } catch (...) {
    completed.result = TestResult::failed;
    completed.output = failure_text(test.desc.name);
  }
  completed.exec_time = std::chrono::steady_clock::now() - start;
  return completed;
}

CompletedTest ignored_result(const TestDesc& desc) {
  return CompletedTest{desc, TestResult::ignored, {}, {}};
}

}  // namespace harness::detail
