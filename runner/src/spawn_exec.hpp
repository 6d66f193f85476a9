// Starting the program from the supervisor: a vfork-style clone child that becomes the program.
#pragma once

#include <sys/types.h>

#include "raw_syscall.hpp"

namespace runner::detail {

/// Everything the child does before it becomes the program, prepared by the suite: the child
/// shares the suite's memory and must not allocate.
struct ExecPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  /// The working directory, or null to keep the suite's.
  const char* cwd;
  /// Descriptors (all above 2) that become the child's standard input, output and error.
  int stdin_fd;
  int stdout_fd;
  int stderr_fd;
  /// 0 where the kernel has close_range; otherwise one more than the highest descriptor the child
  /// can hold, and the child closes each from 3 up to it.
  int close_each_below = 0;
};

/// Run in the supervisor: starts a child, on the stack that ends at `stack_top`, that leads a new
/// session (and in it the one process group, whose id is the child's pid) without a controlling
/// terminal, has the three descriptors as 0/1/2 and no other descriptor, default signal
/// dispositions and an empty signal mask, runs in the working directory and is sent SIGKILL when
/// the supervisor ends (the kernel's parent-death signal), then executes the program. `self` is
/// the supervisor's pid. Returns the child's pid once it has executed the program, or -errno of
/// the step that failed (the child is then reaped).
FDI_CHILD_CODE long start_program(const ExecPlan& plan, void* stack_top, pid_t self);

/// Run in the supervisor: closes every descriptor but the `count` in `keep` (sorted, distinct);
/// with `close_each_below` above 0 one at a time up to it, for kernels without close_range.
FDI_CHILD_CODE long close_all_but(const int* keep, int count, int close_each_below);

}  // namespace runner::detail
