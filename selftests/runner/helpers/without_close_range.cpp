// Runs a program through the runner in a process whose kernel, as far as it can tell, has no
// close_range (a seccomp filter makes it fail with ENOSYS, as on kernels before 5.9), holding
// descriptors without close-on-exec below and above its soft limit on open files.
//
// Usage: without_close_range PROGRAM [ARG...]. Writes the program's stdout, exits with its exit
// status; 2 when the run failed, 3 when the filter or the descriptors could not be set up.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "runner/invocation.hpp"

namespace {

bool deny_close_range() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
         ::syscall(SYS_close_range, ~0U, ~0U, 0U) != 0 && errno == ENOSYS;
}

// Descriptors that an exec keeps: one low, one above the soft limit set afterwards.
bool hold_inheritable_descriptors() {
  constexpr rlim_t soft_limit = 64;
  rlimit limit{};
  if (::dup2(STDERR_FILENO, 10) != 10 || ::dup2(STDERR_FILENO, 200) != 200 ||
      ::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return false;
  }
  limit.rlim_cur = soft_limit;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !hold_inheritable_descriptors() || !deny_close_range()) {
    std::cerr << "cannot set up a process without close_range\n";
    return 3;
  }
  runner::Invocation command{argv[1]};
  command.args(std::vector<std::string>(argv + 2, argv + argc));
  try {
    const runner::CapturedRun run = command.time_limit(std::chrono::seconds(10)).run();
    std::cout << run.out;
    return run.exit_code.value_or(2);
  } catch (const runner::RunError& error) {
    std::cerr << error.what() << '\n';
    return 2;
  }
}
