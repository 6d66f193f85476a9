// The supervisor of one run: a process between the suite and the program that reaps everything the
// program leaves and kills it all when the suite says the run is over.
#pragma once

#include <sys/types.h>

#include "spawn_exec.hpp"

namespace runner::detail {

/// What the supervisor tells the suite, one fixed-size record per write. A program that starts
/// is not reported: the suite learns of its end only, which saves it a wake-up per run.
enum class ReportKind : int {
  /// The program could not be started; `value` is the OS error. The supervisor then ends.
  failed = 1,
  /// The program ended and was reaped: `value` is its wait status, `peak_rss_kib` its peak.
  exited,
  /// After `exited` (or in it): no process of the run is left, and the supervisor ends.
  tree_empty,
};

struct Report {
  ReportKind kind;
  int value;
  long peak_rss_kib;
  /// With `exited`: no process of the run is left, and the supervisor ends.
  int tree_empty;
};

/// What the supervisor starts from; the suite keeps it, and the plan it points to, until the
/// supervisor has ended.
struct SupervisorPlan {
  const ExecPlan* exec;
  /// The write end of the report pipe.
  int report_fd;
  /// The read end of a pipe whose write end only the suite holds: it polls readable when the
  /// suite closes that end (or the suite ends), which tells the supervisor to kill everything
  /// of the run, reap it and end.
  int lifeline_fd;
  /// The top of the stack the program's child runs on before it executes the program.
  void* program_stack_top;
};

/// Starts the supervisor on the stack that ends at `stack_top`, sharing this process's memory.
/// It becomes a child subreaper, closes every descriptor but the plan's, starts the program,
/// reports its end, reaps every process of the run that ends and exits 0 once none is left after
/// the program's end; on the lifeline's word (or the suite's end) it kills and reaps every
/// process below it until none is left, then exits 0. The calling thread must have every signal
/// blocked: the supervisor keeps them so. Returns the supervisor's pid, or -errno.
long start_supervisor(const SupervisorPlan& plan, void* stack_top);

}  // namespace runner::detail
