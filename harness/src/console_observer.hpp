// The console's observer of a run: the run's events into its state, its formatter and stderr,
// under one lock that the interrupt report takes too.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "formatters/formatter.hpp"
#include "run.hpp"
#include "run_state.hpp"
#include "status_line.hpp"
#include "stress.hpp"

namespace harness::detail {

/// Feeds the run's events to the state and the formatter, mark lines (and failure texts when
/// capture is off) to stderr, and keeps the status line (when there is one) below everything
/// written. Every write to the report is made under one lock, which the interrupt report takes
/// too. Once a write to either stream has failed the run stops: nobody reads what it would
/// report. A stress run passes its report as `stress`, and runs each iteration through the same
/// observer.
class ConsoleObserver final : public RunObserver {
 public:
  ConsoleObserver(Formatter& formatter, RunState& state, std::ostream& out, std::ostream& err,
                  bool nocapture, std::optional<StatusLine>& status,
                  StressReport* stress = nullptr);

  /// Starts the next stress iteration's run with `state` in place of the last one's.
  void begin_iteration(RunState state);
  /// Writes a stress run's table, as it ended; no interrupt report follows it.
  bool end_stress(StressEnd end);

  void on_test_start(const TestDesc& desc) override;
  void on_timeout(const TestDesc& desc) override;
  void on_test_retry(const TestDesc& desc, std::size_t try_number) override;
  void on_test_completed(CompletedTest completed) override;
  void on_tick() override;
  [[nodiscard]] bool stopping() const override;

  /// Erases the status line and writes the summary; no interrupt report follows it.
  bool end_run();

  /// From the program's stop-signal handling: erases the status line and has the formatter tell
  /// what the run had done, unless its summary is out, and then a stress run's table so far; an
  /// error line follows when that could not be written. From its start on, the observer writes
  /// nothing more (no result, mark or status line), since the process is ending: what the
  /// interrupt's report says is the run's last word.
  void report_interrupt(int signo);

 private:
  void clear_status();
  void draw_status();

  Formatter& formatter_;
  RunState& state_;
  std::ostream& out_;
  std::ostream& err_;
  bool nocapture_;
  std::optional<StatusLine>& status_;
  std::chrono::steady_clock::time_point start_;
  StressReport* stress_;
  mutable std::mutex mutex_;
  std::vector<std::string_view> running_;
  std::size_t started_ = 0;
  bool ended_ = false;
  // Set as an interrupt's report begins, before it takes the lock (also when it gives the report
  // up), so that no event waiting for the lock writes after it.
  std::atomic<bool> interrupted_{false};
};

}  // namespace harness::detail
