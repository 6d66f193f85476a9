// Counting completed tests into the run state.
#include "run_state.hpp"

namespace harness::detail {

void RunState::record(const CompletedTest& completed) {
  switch (completed.result) {
    case TestResult::ok:
      ++passed;
      successes.push_back(completed);
      break;
    case TestResult::failed:
      ++failed;
      failures.push_back(completed);
      break;
    case TestResult::ignored:
      ++ignored;
      break;
  }
}

}  // namespace harness::detail
