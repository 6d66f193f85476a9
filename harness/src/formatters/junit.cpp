// The JUnit formatter: what it records as the run goes, and when it writes the document.
#include "formatters/junit.hpp"

#include <algorithm>
#include <ostream>

#include "formatters/sections.hpp"

namespace harness::detail {

// Records results as the run goes and writes them as one JUnit document at its end. on_run_start
// marks where the current run's results begin, on_test_start and on_result add to the shared
// tables, and on_run_end, on_stress_end or on_interrupt passes them to write_once, whose flag lets
// only the first call write. These hooks hold the mutex, as on_interrupt comes from another
// thread. A listing records nothing and goes straight to the stream.
void JunitFormatter::on_test_discovered(const TestDesc& desc) {
  write_listed_test(out_, desc);
}

void JunitFormatter::on_discovery_end(const DiscoveryState& state) {
  write_listing_count(out_, state);
}

void JunitFormatter::on_run_start(std::size_t /*test_count*/, std::size_t /*filtered_out*/) {
  const std::lock_guard lock(mutex_);
  // A stress run's document spans its iterations from the first one's start.
  if (iteration_ <= 1) {
    start_ = Clock::now();
    timestamp_ = std::chrono::system_clock::now();
  }
  // Names return in each iteration and emplace keeps an existing entry, so stale start times would
  // survive without this.
  started_.clear();
  iteration_begin_ = results_.size();
}

void JunitFormatter::on_test_start(const TestDesc& desc) {
  const std::lock_guard lock(mutex_);
  started_.emplace(desc.name, Clock::now());
}

void JunitFormatter::on_result(const CompletedTest& completed, const RunState& /*state*/) {
  const std::lock_guard lock(mutex_);
  results_.push_back(completed);
}

bool JunitFormatter::on_run_end(const RunState& state) {
  const std::lock_guard lock(mutex_);
  // The end of a stress iteration writes nothing, since later iterations may still add results.
  if (iteration_ == 0) {
    write_once(state.exec_time, {});
  }
  return state.failed == 0;
}

void JunitFormatter::on_iteration_start(const StressIteration& iteration) {
  const std::lock_guard lock(mutex_);
  iteration_ = iteration.number;
}

bool JunitFormatter::on_stress_end(const StressSummary& summary) {
  const std::lock_guard lock(mutex_);
  write_once(summary.exec_time, {});
  return summary.failed_iterations == 0;
}

void JunitFormatter::on_interrupt(const InterruptedRun& /*run*/) {
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  std::vector<UnfinishedTest> unfinished;
  for (const TestDesc& desc : selected_) {
    // Only the current iteration counts, as earlier ones finished tests of the same names. The
    // iterator is taken afresh for each test because the push_back below may move the results.
    const auto this_run = results_.begin() + static_cast<std::ptrdiff_t>(iteration_begin_);
    const bool finished = std::any_of(this_run, results_.end(), [&desc](const CompletedTest& done) {
      return done.desc.name == desc.name;
    });
    if (finished) {
      continue;
    }
    if (desc.ignore) {
      // Its outcome is known without running it.
      results_.push_back(ignored_result(desc));
      results_.back().iteration = iteration_;
      continue;
    }
    const auto started = started_.find(desc.name);
    // A test that had not started is listed too, with zero elapsed time.
    unfinished.push_back(UnfinishedTest{
        desc, started == started_.end() ? Clock::duration{0} : now - started->second, iteration_});
  }
  write_once(now - start_, unfinished);
}

void JunitFormatter::write_once(std::chrono::duration<double> time,
                                std::span<const UnfinishedTest> unfinished) {
  if (written_) {
    return;
  }
  written_ = true;
  write_junit_document(out_, JunitReport{suite_name_, properties_, results_, unfinished, timestamp_,
                                         time, host_name(), fail_on_flaky_});
  out_.flush();
}

}  // namespace harness::detail
