// The output formatter interface: lifecycle hooks of a listing and of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "completed_test.hpp"
#include "harness/run_property.hpp"
#include "harness/test.hpp"
#include "options.hpp"
#include "run_state.hpp"
#include "stress_stats.hpp"

namespace harness::detail {

/// What a listing found.
struct DiscoveryState {
  std::size_t tests = 0;
  std::size_t ignored = 0;
};

/// Where a run stood when a stop signal ended it.
struct InterruptedRun {
  /// The signal's name, such as "SIGINT".
  std::string_view signal;
  /// The finished tests, counted and kept as for the summary; exec_time is the time so far.
  const RunState& state;
  /// The tests started and not finished, in the order they started.
  std::span<const std::string_view> running;
  /// Selected tests that had not started.
  std::size_t not_started = 0;
};

/// Writes one output format. Hooks are called on the main thread only, in this order: for a
/// listing on_discovery_start, on_test_discovered per test, on_discovery_end; for a run
/// on_run_start, then on_test_start / on_timeout / on_result as events arrive, then on_run_end.
/// A stress run is a run per iteration, each between on_iteration_start and on_iteration_end,
/// and then on_stress_end.
class Formatter {
 public:
  virtual ~Formatter() = default;

  virtual void on_discovery_start() = 0;
  virtual void on_test_discovered(const TestDesc& desc) = 0;
  virtual void on_discovery_end(const DiscoveryState& state) = 0;

  /// `test_count` tests were selected; `filtered_out` registered ones were not.
  virtual void on_run_start(std::size_t test_count, std::size_t filtered_out) = 0;
  virtual void on_test_start(const TestDesc& desc) = 0;
  virtual void on_timeout(const TestDesc& desc) = 0;
  /// `state` already counts `completed`.
  virtual void on_result(const CompletedTest& completed, const RunState& state) = 0;
  /// Writes the summary; returns true when the run succeeded.
  [[nodiscard]] virtual bool on_run_end(const RunState& state) = 0;

  /// The run is being ended by a stop signal: the format says so, with what finished and what
  /// still ran, and one that writes its report at the end writes it now. The one hook called on
  /// another thread (the interrupt watcher's), at any time after on_run_start but never while
  /// another hook runs, and not after on_run_end.
  virtual void on_interrupt(const InterruptedRun& run) = 0;

  /// A stress iteration begins; its run's hooks follow.
  virtual void on_iteration_start(const StressIteration& /*iteration*/) {}
  /// The iteration's run has ended (after on_run_end) with `state`; `passed` is what
  /// on_run_end returned.
  virtual void on_iteration_end(const StressIteration& /*iteration*/, const RunState& /*state*/,
                                bool /*passed*/) {}
  /// Writes the stress run's table and end; returns true when no iteration failed. After a stop
  /// signal it is called on the interrupt watcher's thread, after on_interrupt when an iteration
  /// was under way, with the figures so far, and never while another hook runs.
  [[nodiscard]] virtual bool on_stress_end(const StressSummary& summary) {
    return summary.failed_iterations == 0;
  }
};

struct FormatterConfig {
  bool use_color = false;
  /// Several tests run at once (or a status line shows the running ones), so a result line
  /// cannot be started before its test ends.
  bool multithreaded = false;
  /// Results carry their execution time: " <S.SSSs>" on a pretty line, "exec_time" in JSON.
  bool report_time = false;
  /// Where a reported time turns yellow and red (with colour on), for every test; unset, from
  /// each test's time budget (see TestDesc::time_budget).
  std::optional<TimeThresholds> time_thresholds;
  /// The seed of a shuffled run, named where the run starts.
  std::optional<std::uint64_t> shuffle_seed;
  /// The name of the suite program, for the formats that name the suite.
  std::string_view suite_name = "test";
  /// Facts about the run, for the formats that carry them.
  std::span<const RunProperty> properties;
  /// --fail-on-flaky: a flaky test counts as failed.
  bool fail_on_flaky = false;
  /// The tests of the run, in the order they start; empty for a listing.
  std::span<const TestDesc> selected;
};

}  // namespace harness::detail
