// The started child: a pidfd to see its end, its exit status, and reaping it as the last step.
#include "child.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "cleanup/interrupt.hpp"
#include "os_error.hpp"
#include "stop.hpp"

namespace runner::detail {
namespace {

// How long reap() waits for a killed child to end.
constexpr std::chrono::seconds reap_bound{5};

}  // namespace

void Child::open_pidfd() {
  // glibc's <sys/pidfd.h> lacks C linkage for C++, so the system call is made directly. The
  // kernel sets close-on-exec on every pidfd.
  const long fd = ::syscall(SYS_pidfd_open, pid_, 0);
  if (fd < 0) {
    throw_os_error("cannot watch the started program for its end", errno);
  }
  pidfd_ = Fd(static_cast<int>(fd));
}

bool Child::ended_within(std::chrono::milliseconds bound) const {
  if (pidfd_.valid()) {
    return wait_for_end(pidfd_.get(), bound);
  }
  // Without a pidfd (opening it failed), the end is asked for over and over.
  const auto end = std::chrono::steady_clock::now() + bound;
  while (true) {
    siginfo_t info{};
    const int got = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (got != 0 && errno != EINTR) {
      return true;  // Not ours to wait for any more; waitpid below fails at once as well.
    }
    if (got == 0 && info.si_pid == pid_) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<ExitStatus> Child::wait_exited(std::chrono::milliseconds bound) {
  if (!ended_within(bound)) {
    return std::nullopt;
  }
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
    return ExitStatus{info.si_status, std::nullopt};
  }
  return ExitStatus{std::nullopt, info.si_status};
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
  if (ended_within(reap_bound)) {
    rusage usage{};
    int reaped = -1;
    do {
      reaped = ::wait4(pid_, nullptr, 0, &usage);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == pid_) {
      peak_rss_kib_ = usage.ru_maxrss;
    }
  }
  pidfd_.close();
}

}  // namespace runner::detail
