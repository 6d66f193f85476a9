// A stack for a process that runs in the suite's memory: the supervisor, or the program's child
// before it executes.
#pragma once

#include <cstddef>
#include <memory>

namespace runner::detail {

/// A mapping for a stack, with one page below it that is never accessible, so that code that
/// ran past its stack faults instead of writing into whatever lies below. Unmapped when
/// destroyed, unless abandon() was called.
class ChildStack {
 public:
  ChildStack() noexcept;
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  ~ChildStack();

  /// False when the mapping could not be made; errno says why.
  bool valid() const noexcept;
  /// The end the stack grows down from.
  void* top() const noexcept;
  /// Leaves the mapping in place for good: for a process that may still run on it.
  void abandon() noexcept;

 private:
  std::size_t guard_;
  void* base_;
};

/// The two stacks a run needs, the supervisor's and the program's child's, kept by each thread
/// that runs programs and used again run after run: a mapping made and unmapped per run would
/// cost system calls and, in a process of many threads, a flush of every CPU's view of its memory.
struct RunStacks {
  ChildStack supervisor;
  ChildStack program;
};

/// This thread's stacks (a thread carries out one run at a time).
RunStacks& run_stacks();
/// Leaves this thread's stacks mapped for good, to a supervisor that may still run on them; the
/// thread's next run gets new ones.
void abandon_run_stacks() noexcept;

}  // namespace runner::detail
