// The started child: a pidfd to see its end, its exit status, and reaping it as the last step.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "fd.hpp"

namespace runner::detail {

/// How the child ended: an exit status, or none when a signal ended it.
struct ExitStatus {
  std::optional<std::int32_t> code;
  /// The signal that ended it, when one did.
  std::optional<int> signal;
};

/// Owns a started child that leads its own process group and is tracked for interrupt cleanup.
/// Until reap() the child stays unreaped, so its pid (and with it the group id) cannot be reused
/// and signalling the group is always safe. The destructor reaps a child that was not reaped,
/// so an exception cannot leave a process of the group behind.
///
/// Every wait here is bounded: a process that SIGKILL does not end (one stuck in the kernel on a
/// hung file system) would otherwise hang the suite. Such a child is left unreaped, which
/// keeps its pid from being reused; the cleanup at the end of the run reaps it if it has died
/// by then.
class Child {
 public:
  explicit Child(pid_t pid) noexcept : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { reap(); }

  pid_t pid() const noexcept { return pid_; }

  /// Opens the pidfd that polls readable once the child has ended. Throws RunError.
  void open_pidfd();
  /// The pidfd, or -1 before open_pidfd().
  int pidfd() const noexcept { return pidfd_.get(); }

  /// Waits up to `bound` until the child has ended, and reads its status without reaping it;
  /// none when it has not ended by then. Throws RunError when waiting fails.
  std::optional<ExitStatus> wait_exited(std::chrono::milliseconds bound);

  /// Kills the whole process group, stops tracking it and reaps the child once it has ended,
  /// waiting a few seconds at most. Does nothing the second time, or when the child is no
  /// longer ours to reap.
  void reap() noexcept;
  /// The child's peak resident set size in KiB, once reap() has reaped it.
  std::optional<long> peak_rss_kib() const noexcept { return peak_rss_kib_; }

 private:
  bool ended_within(std::chrono::milliseconds bound) const;

  pid_t pid_;
  Fd pidfd_;
  bool gone_ = false;
  std::optional<long> peak_rss_kib_;
};

}  // namespace runner::detail
