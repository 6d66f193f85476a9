// One run's supervisor as the suite holds it: its start, what it reports, and the run's end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "child_stack.hpp"
#include "fd.hpp"
#include "runner/child_tracker.hpp"
#include "spawn.hpp"
#include "supervisor.hpp"

namespace runner::detail {

/// How the program ended: an exit status, or none when a signal ended it.
struct ExitStatus {
  std::optional<std::int32_t> code;
  /// The signal that ended it, when one did.
  std::optional<int> signal;
};

/// Starts the run's supervisor, which starts the program, and ends the run: end() (or the
/// destructor) has the supervisor kill and reap every process the program left, in any session,
/// and reaps the supervisor. A supervisor that was killed (by the program, say) hands what it
/// had to this process, which then kills it at once. Every wait here is bounded.
class Supervision {
 public:
  /// Starts the supervisor, tracked by `tracker`, which must outlive this. Throws RunError when
  /// it cannot be started; a program that cannot be started is reported later (take_reports()).
  Supervision(const ExecImage& image, ChildTracker& tracker);
  Supervision(const Supervision&) = delete;
  Supervision& operator=(const Supervision&) = delete;
  ~Supervision() { end(); }

  /// Polls readable when the supervisor has something to report, or has ended.
  int report_fd() const noexcept { return report_.get(); }

  /// Reads what the supervisor has reported so far, without waiting. Throws RunError (from the
  /// image) when the program could not be started.
  void take_reports();

  /// The program ended (and its status is known), or it can no longer be known: the supervisor
  /// is gone.
  bool program_over() const noexcept { return status_.has_value() || gone_; }
  /// After the program's end: no process of the run is left.
  bool tree_empty() const noexcept { return tree_empty_; }
  /// The supervisor has ended, and reports nothing more.
  bool gone() const noexcept { return gone_; }

  /// Kills every process of the run that is left, reaps the supervisor and, when it did not end
  /// as it should, kills what it handed over. Does nothing the second time.
  void end() noexcept;

  /// How the program ended: its status as the supervisor reaped it, or, when the supervisor was
  /// killed before it could tell, killed by SIGKILL (the parent-death signal, or the kill of
  /// what was handed over); none while it was not seen to end.
  std::optional<ExitStatus> status() const noexcept;
  /// The program's peak resident set size in KiB, as its reaping reported it.
  std::optional<long> peak_rss_kib() const noexcept { return peak_rss_kib_; }

 private:
  void take(const Report& report);
  void reap_supervisor(bool ended) noexcept;

  const ExecImage& image_;
  ChildTracker& tracker_;
  RunStacks& stacks_;
  SupervisorPlan plan_{};
  Fd report_;
  Fd lifeline_;
  Fd pidfd_;
  pid_t pid_ = -1;
  bool ended_ = false;
  // The report pipe reached its end: the supervisor has ended.
  bool gone_ = false;
  bool tree_empty_ = false;
  std::optional<int> start_error_;
  std::optional<ExitStatus> status_;
  std::optional<long> peak_rss_kib_;
};

}  // namespace runner::detail
