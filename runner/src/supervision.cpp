// One run's supervisor as the suite holds it: its start, what it reports, and the run's end.
#include "supervision.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "deadline.hpp"
#include "os_error.hpp"

namespace runner::detail {
namespace {

// How long the supervisor is given to kill and reap the run's processes: SIGKILL cannot be
// caught, so they die at once, unless one is stuck in the kernel (on a hung file system, say).
constexpr std::chrono::seconds end_bound{5};
// How long a supervisor that did not end in time is waited for once it was killed itself.
constexpr std::chrono::seconds killed_bound{1};

ExitStatus decode(int status) {
  if (WIFEXITED(status)) {
    return ExitStatus{WEXITSTATUS(status), std::nullopt};
  }
  return ExitStatus{std::nullopt, WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL};
}

// Waits until `pid` has ended, up to `bound`, without reaping it: on its pidfd when there is one,
// else by asking again and again.
bool ended_within(pid_t pid, const Fd& pidfd, std::chrono::milliseconds bound) {
  const Deadline deadline = Deadline::after(bound);
  while (true) {
    if (pidfd.valid()) {
      pollfd entry{pidfd.get(), POLLIN, 0};
      const int ready = ::poll(&entry, 1, deadline.poll_timeout());
      if (ready > 0) {
        return true;
      }
      if (ready < 0 && errno != EINTR) {
        return false;
      }
    } else {
      siginfo_t info{};
      const int got = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
      if ((got != 0 && errno != EINTR) || (got == 0 && info.si_pid == pid)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (deadline.passed()) {
      return false;
    }
  }
}

// What a supervisor that is killed leaves (the program's background processes) is handed to the
// nearest subreaper above it: this process, so that end() finds and kills it.
void become_subreaper() {
  static const bool done = ::prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) == 0;
  (void)done;
}

}  // namespace

Supervision::Supervision(const ExecImage& image, ChildTracker& tracker)
    : image_(image), tracker_(tracker), stacks_(run_stacks()) {
  become_subreaper();
  if (!stacks_.supervisor.valid() || !stacks_.program.valid()) {
    image.throw_start_error(errno);
  }
  Pipe report = make_pipe();
  Pipe lifeline = make_pipe();
  // Read only when poll() says so, and once more at the end, never waiting: a supervisor started
  // at the same moment for another run may hold a copy of the write end for a moment.
  const int flags = ::fcntl(report.read.get(), F_GETFL);
  if (flags < 0 || ::fcntl(report.read.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    image.throw_start_error(errno);
  }
  plan_ =
      SupervisorPlan{&image.plan(), report.write.get(), lifeline.read.get(), stacks_.program.top()};
  // The supervisor starts with every signal blocked and keeps them so; the program's child
  // unblocks them.
  sigset_t all;
  sigfillset(&all);
  sigset_t previous;
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  long started = 0;
  try {
    pid_ = tracker_.track_new_supervisor([this, &started] {
      started = start_supervisor(plan_, stacks_.supervisor.top());
      return started > 0 ? static_cast<pid_t>(started) : pid_t{-1};
    });
  } catch (...) {
    // A tracker without the memory to track a supervisor did not start one.
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (started <= 0) {
    image.throw_start_error(static_cast<int>(-started));
  }
  report_ = std::move(report.read);
  lifeline_ = std::move(lifeline.write);
  // The kernel sets close-on-exec on every pidfd. Without one (an old kernel), the end is asked
  // for by waitid.
  const long pidfd = ::syscall(SYS_pidfd_open, pid_, 0);
  if (pidfd >= 0) {
    pidfd_ = Fd(static_cast<int>(pidfd));
  }
}

void Supervision::take(const Report& report) {
  switch (report.kind) {
    case ReportKind::failed:
      start_error_ = report.value;
      break;
    case ReportKind::exited:
      status_ = decode(report.value);
      peak_rss_kib_ = report.peak_rss_kib;
      tree_empty_ = report.tree_empty != 0;
      break;
    case ReportKind::tree_empty:
      tree_empty_ = true;
      break;
  }
}

void Supervision::take_reports() {
  while (!gone_) {
    Report report{};
    const ssize_t got = ::read(report_.get(), &report, sizeof report);
    if (got == static_cast<ssize_t>(sizeof report)) {
      take(report);
      continue;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    }
    // The end of the pipe: the supervisor has ended.
    gone_ = true;
  }
  if (start_error_ && !ended_) {
    end();
    image_.throw_start_error(*start_error_);
  }
}

void Supervision::end() noexcept {
  if (ended_) {
    return;
  }
  ended_ = true;
  // The supervisor's word to kill everything of the run; it reaps it all and exits.
  lifeline_.close();
  bool ended = ended_within(pid_, pidfd_, end_bound);
  if (!ended) {
    // Stopped by the program, or waiting on a process that SIGKILL does not end: what it had
    // goes to this process, and is killed below.
    ::kill(pid_, SIGKILL);
    ended = ended_within(pid_, pidfd_, killed_bound);
  }
  try {
    take_reports();
  } catch (...) {
    // Only a failed start throws, and that was taken before the run went on.
  }
  reap_supervisor(ended);
}

void Supervision::reap_supervisor(bool ended) noexcept {
  bool clean = false;
  const auto reap = [this, &clean] {
    int status = 0;
    pid_t got = -1;
    do {
      got = ::waitpid(pid_, &status, WNOHANG | __WALL);
    } while (got < 0 && errno == EINTR);
    clean = got == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  try {
    if (ended) {
      tracker_.forget_supervisor(pid_, reap);
    } else {
      // It may still run on its stacks: they stay mapped, and it stays tracked, so that whoever
      // tracks the runs can kill it again at its end.
      abandon_run_stacks();
    }
  } catch (...) {
    // Without the memory to call the tracker, the supervisor stays tracked and unreaped.
  }
  pidfd_.close();
  // A supervisor that was killed handed what it had to this process; it goes now, not at the
  // suite's end.
  if (!clean) {
    try {
      tracker_.kill_handed_over_processes();
    } catch (...) {
      // Whoever tracks the runs kills them later, at its end.
    }
  }
}

std::optional<ExitStatus> Supervision::status() const noexcept {
  if (status_) {
    return status_;
  }
  if (gone_ || ended_) {
    return ExitStatus{std::nullopt, SIGKILL};
  }
  return std::nullopt;
}

}  // namespace runner::detail
