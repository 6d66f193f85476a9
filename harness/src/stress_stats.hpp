// What a stress run has seen: its iterations, and each test's passes, failures and times.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "completed_test.hpp"
#include "harness/test.hpp"

namespace harness::detail {

/// One pass over the selection in a stress run; numbers count from 1.
struct StressIteration {
  std::size_t number = 1;
  /// How many iterations the run has; unset when a duration bounds it.
  std::optional<std::size_t> count;
};

/// `name` followed by " (iteration K)" for a test of stress iteration K; `name` alone for 0, a
/// test outside a stress run. Where a line or a report entry stands apart from its iteration's
/// header, this tells the iterations' tests apart.
std::string iteration_label(std::string_view name, std::size_t iteration);

/// One test's figures over the iterations that ran it.
struct StressRow {
  std::string_view name;
  std::size_t passed = 0;
  std::size_t failed = 0;
  /// Of the passes, those on a retry.
  std::size_t flaky = 0;
  std::chrono::nanoseconds min{0};
  std::chrono::nanoseconds median{0};
  std::chrono::nanoseconds max{0};
};

/// How a stress run ended.
enum class StressEnd {
  completed,    ///< every planned iteration ran, or the duration passed
  stopped,      ///< --fail-fast stopped it after a failing iteration
  no_tests,     ///< the first iteration ran no test, so there was nothing to run again
  interrupted,  ///< a stop signal ended it during `StressSummary::unfinished`
};

/// The whole run, for the final table.
struct StressSummary {
  StressEnd end = StressEnd::completed;
  /// Iterations that ran to their end, and how many of them failed.
  std::size_t iterations = 0;
  std::size_t failed_iterations = 0;
  /// The planned count, when there is one.
  std::optional<std::size_t> count;
  /// The iteration under way at an interrupt.
  std::size_t unfinished = 0;
  /// Tests that ran at least once (ignored ones never do), by name.
  std::vector<StressRow> rows;
  /// Failed tests ran again (--retries), so the table counts the flaky passes.
  bool retries = false;
  std::chrono::duration<double> exec_time{0};
};

/// Collects the times of each test that ran, and the outcome of each iteration.
class StressStats {
 public:
  /// Counts a test that ran; an ignored one is left out.
  void record(const CompletedTest& completed);
  /// Counts a finished iteration.
  void end_iteration(bool passed);

  /// The figures so far; the median of an even number of times is the mean of the middle two.
  [[nodiscard]] StressSummary summary() const;
  /// Whether any test has run, without the figures.
  [[nodiscard]] bool any_test_ran() const { return !tests_.empty(); }
  /// How many finished iterations failed, without the figures.
  [[nodiscard]] std::size_t failed_iterations() const { return failed_iterations_; }

 private:
  struct Times {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t flaky = 0;
    std::vector<std::chrono::nanoseconds> times;
  };

  std::map<std::string_view, Times> tests_;
  std::size_t iterations_ = 0;
  std::size_t failed_iterations_ = 0;
  bool retries_ = false;
};

}  // namespace harness::detail
