// Starting the program from the supervisor: a vfork-style clone child that becomes the program.
#include "spawn_exec.hpp"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

namespace runner::detail {
namespace {

constexpr int highest_signal = 64;

// What the child shares with the supervisor: the plan, the supervisor's pid and the error it
// reports.
struct Shared {
  const ExecPlan* plan;
  pid_t parent;
  long error;
};

[[noreturn]] FDI_CHILD_CODE void fail_in_child(Shared& shared, long error) {
  shared.error = error;
  raw_syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

// Closes every descriptor in [from, to) one at a time, for kernels without close_range.
FDI_CHILD_CODE void close_each(int from, int to) {
  for (int fd = from; fd < to; ++fd) {
    raw_syscall(SYS_close, fd);
  }
}

// Closes [from, to], to ~0U meaning every descriptor from `from` up.
FDI_CHILD_CODE long close_span(unsigned from, unsigned to, int close_each_below) {
  if (from > to) {
    return 0;
  }
  if (close_each_below > 0) {
    const unsigned end = to < static_cast<unsigned>(close_each_below)
                             ? to + 1
                             : static_cast<unsigned>(close_each_below);
    close_each(static_cast<int>(from), static_cast<int>(end));
    return 0;
  }
  return raw_syscall(SYS_close_range, from, to, 0);
}

FDI_CHILD_CODE int run_child(void* context) {
  Shared& shared = *static_cast<Shared*>(context);
  const ExecPlan& plan = *shared.plan;
  // All signals are blocked (the supervisor keeps them so), so no handler of the suite runs here;
  // handlers and ignored signals go back to their defaults.
  const KernelSigaction fallback{SIG_DFL, 0, nullptr, 0};
  for (int signo = 1; signo <= highest_signal; ++signo) {
    if (signo != SIGKILL && signo != SIGSTOP) {
      raw_syscall(SYS_rt_sigaction, signo, arg(&fallback), 0, kernel_sigset_size);
    }
  }
  // A session of its own, with no controlling terminal: the program cannot open /dev/tty, take
  // the suite's terminal or move into the suite's process group. It leads the session's one
  // process group, whose id is its pid.
  long result = raw_syscall(SYS_setsid);
  const int moves[3][2] = {{plan.stdin_fd, 0}, {plan.stdout_fd, 1}, {plan.stderr_fd, 2}};
  for (const auto& move : moves) {
    if (result >= 0) {
      // The descriptors are above 2, so each move lands on a free number and clears
      // close-on-exec there.
      result = raw_syscall(SYS_dup3, move[0], move[1], 0);
    }
  }
  if (result >= 0) {
    result = close_span(3, ~0U, plan.close_each_below);
  }
  if (result >= 0 && plan.cwd != nullptr) {
    result = raw_syscall(SYS_chdir, arg(plan.cwd));
  }
  if (result >= 0) {
    result = raw_syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  }
  if (result < 0) {
    fail_in_child(shared, -result);
  }
  // A supervisor that died before the signal was set sends none; the child is then another
  // process's and must not run.
  if (raw_syscall(SYS_getppid) != shared.parent) {
    fail_in_child(shared, ESRCH);
  }
  const std::uint64_t empty = 0;
  raw_syscall(SYS_rt_sigprocmask, SIG_SETMASK, arg(&empty), 0, kernel_sigset_size);
  result = raw_syscall(SYS_execve, arg(plan.program), arg(plan.argv), arg(plan.envp));
  fail_in_child(shared, -result);
}

}  // namespace

long close_all_but(const int* keep, int count, int close_each_below) {
  unsigned from = 0;
  for (int i = 0; i < count; ++i) {
    const auto kept = static_cast<unsigned>(keep[i]);
    if (kept > from) {
      const long result = close_span(from, kept - 1, close_each_below);
      if (result < 0) {
        return result;
      }
    }
    from = kept + 1;
  }
  return close_span(from, ~0U, close_each_below);
}

long start_program(const ExecPlan& plan, void* stack_top, pid_t self) {
  Shared shared{&plan, self, 0};
  // CLONE_VFORK holds the supervisor until the child has executed the program or ended, so the
  // shared error is final when the call returns.
  const long pid = fdi_clone_call(CLONE_VM | CLONE_VFORK | SIGCHLD, stack_top, run_child, &shared);
  if (pid < 0) {
    return pid;
  }
  if (shared.error != 0) {
    raw_syscall(SYS_wait4, pid, 0, __WALL, 0);
    return -shared.error;
  }
  return pid;
}

}  // namespace runner::detail
