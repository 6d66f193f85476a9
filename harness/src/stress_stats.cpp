// Counting a stress run's results and reducing each test's times to min, median and max.
#include "stress_stats.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace harness::detail {

// Tallies a stress run: record() files a test's result and time under its name, end_iteration()
// counts iterations, and summary() sorts copies of the times into one row per test, so the tallies
// stay intact and can keep growing after it.
std::string iteration_label(std::string_view name, std::size_t iteration) {
  if (iteration == 0) {
    return std::string(name);
  }
  return fmt::format("{} (iteration {})", name, iteration);
}

void StressStats::record(const CompletedTest& completed) {
  // Leaving before tests_ is touched keeps the rule that an entry holds at least one time, which
  // front() and back() in summary() rely on.
  if (completed.result == TestResult::ignored) {
    return;
  }
  Times& entry = tests_[completed.desc.name];
  ++(completed.result == TestResult::ok ? entry.passed : entry.failed);
  if (completed.flaky()) {
    ++entry.flaky;
  }
  retries_ = retries_ || completed.max_tries > 1;
  entry.times.push_back(completed.exec_time);
}

void StressStats::end_iteration(bool passed) {
  ++iterations_;
  if (!passed) {
    ++failed_iterations_;
  }
}

StressSummary StressStats::summary() const {
  StressSummary summary;
  summary.iterations = iterations_;
  summary.failed_iterations = failed_iterations_;
  summary.retries = retries_;
  for (const auto& [name, entry] : tests_) {
    std::vector<std::chrono::nanoseconds> times = entry.times;
    std::sort(times.begin(), times.end());
    // Four times give middle 2 and the mean of times[1] and times[2]; three give middle 1 and
    // times[1] itself.
    const std::size_t middle = times.size() / 2;
    const std::chrono::nanoseconds median =
        times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    summary.rows.push_back(StressRow{name, entry.passed, entry.failed, entry.flaky, times.front(),
                                     median, times.back()});
  }
  return summary;
}

}  // namespace harness::detail
