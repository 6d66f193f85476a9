// System calls for code that runs in a process sharing the suite's memory: no C library, no errno.
#pragma once

#include <sys/syscall.h>

#include <cstdint>
#include <type_traits>

namespace runner::detail {

// The supervisor and the program's child before it executes share the suite's memory and its
// thread pointer: the C library's wrappers would write errno into a suite thread's storage, and
// the sanitizers' interceptors would update state of the suite. Code that runs there makes its
// system calls through these, which return the kernel's result as is (-errno on failure), and is
// marked FDI_CHILD_CODE, so that the sanitizers neither instrument it nor see its accesses to
// memory the suite then reads.
#if defined(__clang__)
#define FDI_CHILD_CODE \
  __attribute__((disable_sanitizer_instrumentation, no_sanitize("address", "undefined", "thread")))
#else
// GCC has no attribute that turns off all instrumentation; this one drops the sanitizers' checks
// and calls from the function's body.
#define FDI_CHILD_CODE __attribute__((no_sanitize("address", "undefined", "thread")))
#endif

#if defined(__x86_64__)

[[gnu::always_inline]] inline long raw_syscall(long number, long a = 0, long b = 0, long c = 0,
                                               long d = 0, long e = 0, long f = 0) {
  long result = number;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  register long r9 __asm__("r9") = f;
  __asm__ volatile("syscall"
                   : "+a"(result)
                   : "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return result;
}

#elif defined(__aarch64__)

[[gnu::always_inline]] inline long raw_syscall(long number, long a = 0, long b = 0, long c = 0,
                                               long d = 0, long e = 0, long f = 0) {
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  register long x4 __asm__("x4") = e;
  register long x5 __asm__("x5") = f;
  __asm__ volatile("svc 0"
                   : "+r"(x0)
                   : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
                   : "memory");
  return x0;
}

#else
#error "the runner's supervisor needs raw system calls for this architecture"
#endif

/// Passes a pointer or another integer as a system call's argument.
template <typename T>
[[gnu::always_inline]] inline long arg(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<long>(value);
  } else {
    return static_cast<long>(value);
  }
}

/// The size of a signal set as the kernel takes it.
inline constexpr long kernel_sigset_size = 8;

/// The kernel's layout of a signal action, for setting one without the C library.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

/// clone(2) with `flags`, the new process starting in `entry(context)` on the stack that ends at
/// `stack_top` and ending with its return value as its exit status. Returns the new pid, or
/// -errno; touches no errno and no thread-local storage, on either side.
extern "C" long fdi_clone_call(unsigned long flags, void* stack_top, int (*entry)(void*),
                               void* context);

}  // namespace runner::detail
