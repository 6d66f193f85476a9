// The started child: a pidfd to see its end, its exit status, and reaping it as the last step.
#include "child.posix.hpp"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cleanup/interrupt.hpp"
#include "os_error.hpp"
#include "stop.posix.hpp"

namespace runner::detail {

void Child::open_pidfd() {
  // glibc's <sys/pidfd.h> lacks C linkage for C++, so the system call is made directly. The
  // kernel sets close-on-exec on every pidfd.
  const long fd = ::syscall(SYS_pidfd_open, pid_, 0);
  if (fd < 0) {
    throw_os_error("cannot watch the started program for its end", errno);
  }
  pidfd_ = Fd(static_cast<int>(fd));
}

ExitStatus Child::wait_exited() {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    const int error = errno;
    if (error == EINTR) {
      continue;
    }
    if (error == ECHILD) {
      // Someone else reaped it: its pid may be reused, so the group must not be signalled.
      gone_ = true;
      cleanup::forget_process_group(pid_);
    }
    throw_os_error("cannot wait for the started program", error);
  }
  if (info.si_code == CLD_EXITED) {
    return ExitStatus{info.si_status};
  }
  return ExitStatus{std::nullopt};
}

void Child::reap() noexcept {
  if (gone_) {
    return;
  }
  gone_ = true;
  // Killing the group while the leader is still unreaped means the group id still belongs to
  // this run; background processes it left behind die with it.
  signal_group(pid_, SIGKILL);
  cleanup::forget_process_group(pid_);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pidfd_.close();
}

}  // namespace runner::detail
