// Counting completed tests into the run state.
#include "run_state.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace harness::detail {

std::string flaky_failure_text(const CompletedTest& completed) {
  return fmt::format("\npassed on try {} of {}, and --fail-on-flaky fails a flaky test\n",
                     completed.tries(), completed.max_tries);
}

// The reference to a kept test points into a vector, so a later call that grows that vector
// invalidates it.
const CompletedTest& RunState::record(CompletedTest&& completed) {
  completed.iteration = iteration;
  switch (completed.result) {
    case TestResult::ok:
      if (completed.flaky()) {
        ++flaky;
        // The result stays ok; the failed count and the failures list mark the failure, and this
        // text replaces the test's output.
        if (fail_on_flaky) {
          ++failed;
          completed.output = flaky_failure_text(completed);
          return failures.emplace_back(std::move(completed));
        }
      }
      // A flaky test not failed above counts here too, in both flaky and passed.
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
