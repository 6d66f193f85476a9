// Stress runs: the selection run again and again, and the report that sums the iterations up.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

#include "formatters/formatter.hpp"
#include "options.hpp"
#include "stress_stats.hpp"

namespace harness::detail {

/// Stands between a stress run and its formatter: passes every hook on, writing each iteration's
/// header as its run starts; counts every result and iteration; and once the table is written
/// (at the end, or on a stop signal) passes nothing more on. The console makes every call that
/// writes under its report lock; the report's own mutex guards its figures.
class StressReport final : public Formatter {
 public:
  StressReport(Formatter& inner, const StressPlan& plan) : inner_(inner), count_(plan.count) {}

  void on_discovery_start() override {}
  void on_test_discovered(const TestDesc& /*desc*/) override {}
  void on_discovery_end(const DiscoveryState& /*state*/) override {}

  /// The iteration's header, then its run's start.
  void on_run_start(std::size_t test_count, std::size_t filtered_out) override;
  void on_test_start(const TestDesc& desc) override;
  void on_timeout(const TestDesc& desc) override;
  void on_result(const CompletedTest& completed, const RunState& state) override;
  /// Ends the iteration too: counts it and tells on_iteration_end.
  [[nodiscard]] bool on_run_end(const RunState& state) override;
  /// The wrapped formatter's report of the iteration under way; the table follows with
  /// write_interrupted.
  void on_interrupt(const InterruptedRun& run) override;
  /// Records the iteration that the next run is; writes nothing.
  void on_iteration_start(const StressIteration& iteration) override;

  /// Whether any test has run (ignored ones do not).
  [[nodiscard]] bool any_test_ran();
  /// Has the wrapped formatter write the table, ended as `end`, unless a stop signal had it
  /// written already; returns true when no iteration failed.
  [[nodiscard]] bool finish(StressEnd end);
  /// On a stop signal: the table so far, unless it is out.
  void write_interrupted();

 private:
  using Clock = std::chrono::steady_clock;

  /// With the mutex held: the summary so far, ended as `end`.
  StressSummary summary(StressEnd end) const;

  /// Runs `pass`, which passes a hook on, with the mutex held, unless the table is out.
  template <class Pass>
  void pass_on(const Pass& pass) {
    const std::lock_guard lock(mutex_);
    if (!ended_) {
      pass();
    }
  }

  Formatter& inner_;
  std::optional<std::size_t> count_;
  std::mutex mutex_;
  StressStats stats_;
  StressIteration current_;
  bool in_iteration_ = false;
  bool ended_ = false;
  Clock::time_point start_ = Clock::now();
};

/// What one iteration gave: whether no test failed, and whether the run must stop (its report
/// cannot be written).
struct IterationOutcome {
  bool passed = true;
  bool stop = false;
};

/// Runs the iterations of `plan`: each is announced to `report`, then run by `run_iteration`.
/// Under a count, that many; under a duration, until it has passed since the first started (at
/// least one). With `fail_fast`, a failing iteration is the last; so is a first one that ran no
/// test (none selected, or all ignored), which would only be repeated, as often as the machine
/// allows under a duration. Returns how the run ended, for the table.
StressEnd run_stress(const StressPlan& plan, bool fail_fast, StressReport& report,
                     const std::function<IterationOutcome(const StressIteration&)>& run_iteration);

}  // namespace harness::detail
