// The supervisor of one run: starts the program, reaps what ends, kills all that is left at the
// end.
#include "supervisor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

namespace runner::detail {
namespace {

// What the supervisor knows of its run.
struct Watch {
  int report_fd;
  long program;
  bool program_running;
  bool tree_empty_told;
};

FDI_CHILD_CODE void send(const Watch& watch, ReportKind kind, long value, long peak_rss_kib,
                         bool tree_empty) {
  const Report report{kind, static_cast<int>(value), peak_rss_kib, tree_empty ? 1 : 0};
  // Within PIPE_BUF, so the record arrives whole; a suite that is gone reads nothing anyway.
  raw_syscall(SYS_write, watch.report_fd, arg(&report), sizeof report);
}

// Whether no child is left (ECHILD); a child made with another exit signal than SIGCHLD counts
// too (__WALL), so that means that nothing of the run is left: every process below either is a
// child or descends from one.
FDI_CHILD_CODE bool no_child_left() {
  siginfo_t info;
  return raw_syscall(SYS_waitid, P_ALL, 0, arg(&info), WEXITED | WNOHANG | WNOWAIT | __WALL, 0) ==
         -ECHILD;
}

// Takes note of a reaped process: the program's end is reported, with whether it was the last.
FDI_CHILD_CODE void reaped(Watch& watch, long pid, int status, const rusage& usage) {
  if (pid == watch.program && watch.program_running) {
    watch.program_running = false;
    watch.tree_empty_told = no_child_left();
    send(watch, ReportKind::exited, status, usage.ru_maxrss, watch.tree_empty_told);
  }
}

// Reaps every process below that has ended, without waiting. True once the program has ended
// and nothing of the run is left: then no process can appear any more, and the supervisor ends.
FDI_CHILD_CODE bool reap_ended(Watch& watch) {
  while (true) {
    int status = 0;
    rusage usage;
    const long pid = raw_syscall(SYS_wait4, -1, arg(&status), WNOHANG | __WALL, arg(&usage));
    if (pid > 0) {
      reaped(watch, pid, status, usage);
      continue;
    }
    if (pid == -ECHILD && !watch.program_running && !watch.tree_empty_told) {
      watch.tree_empty_told = true;
      send(watch, ReportKind::tree_empty, 0, 0, true);
    }
    return pid == -ECHILD && !watch.program_running;
  }
}

// Sends SIGKILL to each child listed in /proc/thread-self/children (the supervisor has one
// thread). A listed pid is an unreaped child, so it names no other process.
FDI_CHILD_CODE void kill_children() {
  const long fd =
      raw_syscall(SYS_openat, AT_FDCWD, arg("/proc/thread-self/children"), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  char buffer[512];
  long pid = 0;
  bool in_number = false;
  while (true) {
    const long got = raw_syscall(SYS_read, fd, arg(buffer), sizeof buffer);
    if (got <= 0) {
      break;
    }
    for (long i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c >= '0' && c <= '9') {
        pid = pid * 10 + (c - '0');
        in_number = true;
      } else if (in_number) {
        raw_syscall(SYS_kill, pid, SIGKILL);
        pid = 0;
        in_number = false;
      }
    }
  }
  if (in_number) {
    raw_syscall(SYS_kill, pid, SIGKILL);
  }
  raw_syscall(SYS_close, fd);
}

// Kills every process below and reaps it, over and over as killed processes hand their own
// children to the supervisor, until it has no child left. A process that SIGKILL does not end
// keeps this waiting; the suite bounds that from outside.
FDI_CHILD_CODE void kill_everything(Watch& watch) {
  while (true) {
    int status = 0;
    rusage usage;
    long pid = raw_syscall(SYS_wait4, -1, arg(&status), WNOHANG | __WALL, arg(&usage));
    if (pid > 0) {
      reaped(watch, pid, status, usage);
      continue;
    }
    if (pid != 0) {
      return;  // ECHILD: nothing is left.
    }
    kill_children();
    pid = raw_syscall(SYS_wait4, -1, arg(&status), __WALL, arg(&usage));
    if (pid > 0) {
      reaped(watch, pid, status, usage);
    }
  }
}

// Keeps `keep` sorted for close_all_but.
FDI_CHILD_CODE void sort(int* keep, int count) {
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && keep[j - 1] > keep[j]; --j) {
      const int moved = keep[j];
      keep[j] = keep[j - 1];
      keep[j - 1] = moved;
    }
  }
}

FDI_CHILD_CODE int supervise(void* context) {
  const SupervisorPlan& plan = *static_cast<const SupervisorPlan*>(context);
  const ExecPlan& exec = *plan.exec;
  Watch watch{plan.report_fd, 0, true, false};
  const int lifeline = plan.lifeline_fd;
  // Another run's supervisor started at the same moment may hold copies of this run's pipe ends
  // for a moment; this one keeps nothing but its own, and nothing of the suite's (its terminal,
  // its report).
  int keep[5] = {exec.stdin_fd, exec.stdout_fd, exec.stderr_fd, plan.report_fd, lifeline};
  sort(keep, 5);
  long result = close_all_but(keep, 5, exec.close_each_below);
  // Children must stay to be reaped here, whatever the suite does with SIGCHLD.
  const KernelSigaction fallback{SIG_DFL, 0, nullptr, 0};
  if (result >= 0) {
    result = raw_syscall(SYS_rt_sigaction, SIGCHLD, arg(&fallback), 0, kernel_sigset_size);
  }
  if (result >= 0) {
    result = raw_syscall(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  }
  // SIGCHLD stays blocked, as every signal here, and is read from a descriptor instead.
  const std::uint64_t child_signal = std::uint64_t{1} << (SIGCHLD - 1);
  long ended = -1;
  if (result >= 0) {
    ended = raw_syscall(SYS_signalfd4, -1, arg(&child_signal), kernel_sigset_size,
                        SFD_NONBLOCK | SFD_CLOEXEC);
    result = ended;
  }
  if (result >= 0) {
    result =
        start_program(exec, plan.program_stack_top, static_cast<pid_t>(raw_syscall(SYS_getpid)));
  }
  // The program holds its standard streams now; the pipes must reach their end when it and what
  // it left close them.
  raw_syscall(SYS_close, exec.stdin_fd);
  raw_syscall(SYS_close, exec.stdout_fd);
  raw_syscall(SYS_close, exec.stderr_fd);
  if (result < 0) {
    send(watch, ReportKind::failed, -result, 0, false);
    return 1;
  }
  watch.program = result;

  while (true) {
    pollfd fds[2] = {{static_cast<int>(ended), POLLIN, 0}, {lifeline, POLLIN, 0}};
    if (raw_syscall(SYS_ppoll, arg(fds), 2, 0, 0, kernel_sigset_size) < 0) {
      continue;
    }
    if (fds[1].revents != 0) {
      break;
    }
    if (fds[0].revents != 0) {
      signalfd_siginfo infos[4];
      while (raw_syscall(SYS_read, ended, arg(infos), sizeof infos) > 0) {
      }
      if (reap_ended(watch)) {
        return 0;
      }
    }
  }
  kill_everything(watch);
  return 0;
}

}  // namespace

long start_supervisor(const SupervisorPlan& plan, void* stack_top) {
  // No CLONE_VFORK: the suite goes on while the supervisor lives, for the whole run.
  return fdi_clone_call(CLONE_VM | SIGCHLD, stack_top, supervise,
                        const_cast<SupervisorPlan*>(&plan));
}

}  // namespace runner::detail
