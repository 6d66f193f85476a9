// The started child: a pidfd to see its end, its exit status, and reaping it as the last step.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "fd.hpp"

namespace runner::detail {

/// How the child ended: an exit status, or none when a signal ended it.
struct ExitStatus {
  std::optional<std::int32_t> code;
};

/// Owns a started child that leads its own process group and is tracked for interrupt cleanup.
/// Until reap() the child stays unreaped, so its pid (and with it the group id) cannot be reused
/// and signalling the group is always safe. The destructor reaps a child that was not reaped,
/// so an exception cannot leave a process of the group behind.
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

  /// Waits, without limit, until the child has ended, and reads its status without reaping
  /// it. Throws RunError when waiting fails.
  ExitStatus wait_exited();

  /// Kills the whole process group, stops tracking it and reaps the child. Does nothing the
  /// second time, or when the child is no longer ours to reap.
  void reap() noexcept;

 private:
  pid_t pid_;
  Fd pidfd_;
  bool gone_ = false;
};

}  // namespace runner::detail
