// The stress loop and the report that counts its iterations.
#include "stress.hpp"

namespace harness::detail {

// Repeats one selection and gates what reaches the wrapped formatter. run_stress announces an
// iteration through on_iteration_start, which only stores it; the hooks of the run that follows
// are forwarded under the mutex and hand on the stored value, so it must be recorded before its
// run starts. Once finish or write_interrupted has set ended_, later hooks are dropped.
void StressReport::on_run_start(std::size_t test_count, std::size_t filtered_out) {
  pass_on([&] {
    inner_.on_iteration_start(current_);
    inner_.on_run_start(test_count, filtered_out);
  });
}

void StressReport::on_test_start(const TestDesc& desc) {
  pass_on([&] { inner_.on_test_start(desc); });
}

void StressReport::on_timeout(const TestDesc& desc) {
  pass_on([&] { inner_.on_timeout(desc); });
}

void StressReport::on_result(const CompletedTest& completed, const RunState& state) {
  pass_on([&] {
    stats_.record(completed);
    inner_.on_result(completed, state);
  });
}

bool StressReport::on_run_end(const RunState& state) {
  const std::lock_guard lock(mutex_);
  // With the table out the figures stay frozen: the verdict comes from the state alone, and
  // neither the counters nor the formatter are touched.
  if (ended_) {
    return state.failed == 0;
  }
  const bool passed = inner_.on_run_end(state);
  stats_.end_iteration(passed);
  in_iteration_ = false;
  inner_.on_iteration_end(current_, state, passed);
  return passed;
}

void StressReport::on_interrupt(const InterruptedRun& run) {
  pass_on([&] { inner_.on_interrupt(run); });
}

void StressReport::on_iteration_start(const StressIteration& iteration) {
  const std::lock_guard lock(mutex_);
  current_ = iteration;
  in_iteration_ = true;
}

bool StressReport::any_test_ran() {
  const std::lock_guard lock(mutex_);
  return stats_.any_test_ran();
}

bool StressReport::finish(StressEnd end) {
  const std::lock_guard lock(mutex_);
  if (ended_) {
    return stats_.failed_iterations() == 0;
  }
  ended_ = true;
  return inner_.on_stress_end(summary(end));
}

void StressReport::write_interrupted() {
  const std::lock_guard lock(mutex_);
  if (!ended_) {
    ended_ = true;
    (void)inner_.on_stress_end(summary(StressEnd::interrupted));
  }
}

StressSummary StressReport::summary(StressEnd end) const {
  StressSummary summary = stats_.summary();
  summary.end = end;
  summary.count = count_;
  // Between two iterations in_iteration_ is false, so an interrupt there leaves unfinished at 0.
  if (end == StressEnd::interrupted && in_iteration_) {
    summary.unfinished = current_.number;
  }
  summary.exec_time = Clock::now() - start_;
  return summary;
}

StressEnd run_stress(const StressPlan& plan, bool fail_fast, StressReport& report,
                     const std::function<IterationOutcome(const StressIteration&)>& run_iteration) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  // Compared in milliseconds, so that a duration near the limit of 64 bits cannot overflow.
  const auto time_left = [&plan, start] {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return elapsed < plan.duration;
  };
  const auto another = [&plan, &time_left](std::size_t done) {
    // A count takes precedence; the duration is consulted only when no count is set.
    return plan.count ? done < *plan.count : time_left();
  };
  std::size_t number = 0;
  do {
    const StressIteration iteration{++number, plan.count};
    report.on_iteration_start(iteration);
    const IterationOutcome outcome = run_iteration(iteration);
    if (outcome.stop || (!outcome.passed && fail_fast)) {
      // Stopping on the last planned iteration still counts as completed. With a count of 3, a
      // failure in iteration 2 gives stopped (2 < 3), one in iteration 3 gives completed.
      return another(number) ? StressEnd::stopped : StressEnd::completed;
    }
    // Asked only when another iteration would follow, so a count of 1 ends as completed even if no
    // test ran.
    if (number == 1 && another(number) && !report.any_test_ran()) {
      return StressEnd::no_tests;
    }
  } while (another(number));
  return StressEnd::completed;
}

}  // namespace harness::detail
