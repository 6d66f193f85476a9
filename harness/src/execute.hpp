// Runs one test body and turns whatever it throws into a failed result with its failure text.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "completed_test.hpp"
#include "harness/test.hpp"

namespace harness::detail {

/// Calls the test's function on the calling thread and catches everything it throws. A
/// TestFailure gives "\nthread 'NAME' panicked at FILE:LINE:COLUMN:\nMESSAGE\n", another
/// std::exception "\nthread 'NAME' panicked:\nWHAT\n", anything else the same with
/// "unknown exception". The notes the test added (harness/annotations.hpp) follow a failure's text,
/// each with a line end of its own, then the text of its report blocks; a passing test's notes
/// are dropped, and a failed test's marks of passing-only kinds. A missing function passes.
CompletedTest execute_test(const TestDescAndFn& test);

/// Runs the test as execute_test does, and while it fails again, up to `retries` more times,
/// each try from the start; `on_retry` is told the number of each try after the first before it
/// starts. The result is the last try's, with the tries that failed before it and the marks of
/// every try.
CompletedTest execute_with_retries(const TestDescAndFn& test, std::size_t retries,
                                   const std::function<void(std::size_t try_number)>& on_retry);

}  // namespace harness::detail
