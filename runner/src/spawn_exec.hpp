// Starting a program from a vfork-style clone child that arranges its end with the suite's.
#pragma once

#include <sys/types.h>

namespace runner::detail {

/// Everything the child does before it becomes the program, prepared by the parent: the child
/// shares the parent's memory and must not allocate.
struct ExecPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  /// The working directory, or null to keep the parent's.
  const char* cwd;
  /// Descriptors (all above 2) that become the child's standard input, output and error.
  int stdin_fd;
  int stdout_fd;
  int stderr_fd;
  /// 0 where the kernel has close_range; otherwise one more than the highest descriptor the child
  /// can hold, and the child closes each from 3 up to it.
  int close_each_below = 0;
};

/// Starts a child that leads a new session (and in it the one process group, whose id is the
/// child's pid) without a controlling terminal, has the three descriptors as 0/1/2 and no
/// other descriptor, default signal dispositions and an empty signal mask, runs in the working
/// directory and is sent SIGKILL when the calling thread ends (the kernel's parent-death
/// signal), then executes the program. Returns the child's pid, or -1 with `error` set to the
/// OS error of the step that failed (the child is then reaped).
///
/// The parent-death signal belongs to the calling thread, not the process: the thread must
/// outlive the run, which it does when it waits for the program's end itself.
pid_t start_exec_child(const ExecPlan& plan, int& error) noexcept;

}  // namespace runner::detail
