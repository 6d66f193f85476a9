// Starting a program from a vfork-style clone child that arranges its end with the suite's.
#include "spawn_exec.hpp"

#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

namespace runner::detail {
namespace {

// The child runs on a stack of its own, in the parent's memory, while the parent waits.
constexpr std::size_t child_stack_size = std::size_t{64} << 10;
// The size of a signal set as the kernel takes it.
constexpr long kernel_sigset_size = 8;
constexpr int highest_signal = 64;

// What the child shares with the parent: the plan, the parent's pid and the error it reports.
struct Shared {
  const ExecPlan* plan;
  pid_t parent;
  int error;
};

// The kernel's layout of a signal action, for setting the default without the C library.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

// The child makes only system calls, through syscall(), which sets errno (in the thread-local
// storage of the waiting parent thread, which the child shares): the C library's wrappers and
// the sanitizers' interceptors would update state of the parent, and the sanitizers must not see
// this function's accesses to memory the parent then reads.
#if defined(__clang__)
#define FDI_CHILD_CODE \
  __attribute__((disable_sanitizer_instrumentation, no_sanitize("address", "undefined", "thread")))
#else
// GCC has no attribute that turns off all instrumentation; this one drops the sanitizers' checks
// and calls from the function's body.
#define FDI_CHILD_CODE __attribute__((no_sanitize("address", "undefined", "thread")))
#endif

[[noreturn]] FDI_CHILD_CODE void fail_in_child(Shared& shared, int error) {
  shared.error = error;
  ::syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

// Closes every descriptor from 3 up to `bound` one at a time, for kernels without close_range.
FDI_CHILD_CODE long close_each(int bound) {
  for (int fd = 3; fd < bound; ++fd) {
    ::syscall(SYS_close, fd);
  }
  return 0;
}

FDI_CHILD_CODE int run_child(void* arg) {
  Shared& shared = *static_cast<Shared*>(arg);
  const ExecPlan& plan = *shared.plan;
  // All signals are blocked (the parent blocked them before the clone), so no handler of the
  // parent runs here; handlers and ignored signals go back to their defaults.
  const KernelSigaction fallback{SIG_DFL, 0, nullptr, 0};
  for (int signo = 1; signo <= highest_signal; ++signo) {
    if (signo != SIGKILL && signo != SIGSTOP) {
      ::syscall(SYS_rt_sigaction, signo, &fallback, nullptr, kernel_sigset_size);
    }
  }
  // A session of its own, with no controlling terminal: the program cannot open /dev/tty, take
  // the suite's terminal or move into the suite's process group. It leads the session's one
  // process group, whose id is its pid, the group the runner kills.
  long result = ::syscall(SYS_setsid);
  const int moves[3][2] = {{plan.stdin_fd, 0}, {plan.stdout_fd, 1}, {plan.stderr_fd, 2}};
  for (const auto& move : moves) {
    if (result >= 0) {
      // The descriptors are above 2, so each move lands on a free number and clears
      // close-on-exec there.
      result = ::syscall(SYS_dup3, move[0], move[1], 0);
    }
  }
  if (result >= 0) {
    result = plan.close_each_below > 3 ? close_each(plan.close_each_below)
                                       : ::syscall(SYS_close_range, 3U, ~0U, 0U);
  }
  if (result >= 0 && plan.cwd != nullptr) {
    result = ::syscall(SYS_chdir, plan.cwd);
  }
  if (result >= 0) {
    result = ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  }
  if (result < 0) {
    fail_in_child(shared, errno);
  }
  // A parent that died before the signal was set sends none; the child is then another
  // process's and must not run.
  if (::syscall(SYS_getppid) != shared.parent) {
    fail_in_child(shared, ESRCH);
  }
  const std::uint64_t empty = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &empty, nullptr, kernel_sigset_size);
  ::syscall(SYS_execve, plan.program, plan.argv, plan.envp);
  fail_in_child(shared, errno);
}

#if defined(__SANITIZE_THREAD__)
#define FDI_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FDI_THREAD_SANITIZER 1
#endif
#endif

#if defined(FDI_THREAD_SANITIZER)
// ThreadSanitizer intercepts clone() as a fork and runs its own code in the child, which with
// CLONE_VM tramples on the state of the waiting parent; glibc exports the same function under
// this second name, which it does not intercept.
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);
constexpr auto* clone_unintercepted = &__clone;
#else
constexpr auto* clone_unintercepted = &::clone;
#endif

// A mapping for the child's stack, with one page below it that is never accessible, so that a
// child that ran past its stack faults instead of writing into whatever lies below; unmapped on
// every path.
class ChildStack {
 public:
  ChildStack() noexcept
      : guard_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))),
        base_(::mmap(nullptr, guard_ + child_stack_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0)) {
    if (base_ != MAP_FAILED && ::mprotect(base_, guard_, PROT_NONE) != 0) {
      const int error = errno;
      ::munmap(base_, guard_ + child_stack_size);
      base_ = MAP_FAILED;
      errno = error;
    }
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  ~ChildStack() {
    if (base_ != MAP_FAILED) {
      ::munmap(base_, guard_ + child_stack_size);
    }
  }
  bool valid() const noexcept { return base_ != MAP_FAILED; }
  // Stacks grow down on the machines this runs on, toward the guard page.
  void* top() const noexcept { return static_cast<char*>(base_) + guard_ + child_stack_size; }

 private:
  std::size_t guard_;
  void* base_;
};

}  // namespace

pid_t start_exec_child(const ExecPlan& plan, int& error) noexcept {
  const ChildStack stack;
  if (!stack.valid()) {
    error = errno;
    return -1;
  }
  Shared shared{&plan, ::getpid(), 0};
  sigset_t all;
  sigfillset(&all);
  sigset_t previous;
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  // CLONE_VFORK holds this thread until the child has executed the program or ended, so the
  // shared error is final when clone returns.
  const pid_t pid =
      clone_unintercepted(run_child, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &shared);
  const int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) {
    error = clone_error;
    return -1;
  }
  if (shared.error != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    error = shared.error;
    return -1;
  }
  return pid;
}

}  // namespace runner::detail
