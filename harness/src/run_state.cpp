// Counting completed tests into the run state.
#include "run_state.hpp"

#include <utility>

namespace harness::detail {

// Stamps the iteration, then counts by result; a reference into successes or failures lasts only
// until that vector reallocates, while an ignored test's refers to the caller's object.
const CompletedTest& RunState::record(CompletedTest&& completed) {
  completed.iteration = iteration;
  switch (completed.result) {
    case TestResult::ok:
      ++passed;
      return successes.emplace_back(std::move(completed));
    case TestResult::failed:
      ++failed;
      return failures.emplace_back(std::move(completed));
    case TestResult::ignored:
      ++ignored;
      break;
  }
  return completed;
}

}  // namespace harness::detail
