// Starting the program: its own session and group, pipes as 0/1/2, nothing else, ends with the
// suite.
#include "spawn.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "os_error.hpp"
#include "spawn_exec.hpp"

namespace runner::detail {
namespace {

std::string describe(const SpawnRequest& request) {
  if (request.cwd) {
    return fmt::format("cannot start {:?} in {:?}", request.program.string(),
                       request.cwd->string());
  }
  return fmt::format("cannot start {:?}", request.program.string());
}

// A C string cannot carry a NUL byte; passing it on would silently cut the text short.
void reject_nul(const SpawnRequest& request, std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) {
    throw_os_error(fmt::format("{}: {} {:?} contains a NUL byte", describe(request), what, text),
                   EINVAL);
  }
}

// NUL-terminated copies of the texts, and the pointer array execve wants.
class CStrings {
 public:
  void add(std::string text) { texts_.push_back(std::move(text)); }
  char** pointers() {
    pointers_.clear();
    for (auto& text : texts_) {
      pointers_.push_back(text.data());
    }
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// Whether the kernel has close_range (Linux 5.9), asked once with a range that holds no
// descriptor.
bool has_close_range() {
  static const bool has = ::syscall(SYS_close_range, ~0U, ~0U, 0U) == 0 || errno != ENOSYS;
  return has;
}

// One more than the highest descriptor a child started now can hold: one open now, or one that
// another thread opens before the start, which lies below the soft limit on open files.
int descriptor_bound() {
  rlimit limit{};
  int bound = 3;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    bound = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    int fd = 0;
    const auto [end, parse_error] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (parse_error == std::errc() && fd < INT_MAX) {
      bound = std::max(bound, fd + 1);
    }
  }
  return bound;
}

}  // namespace

pid_t spawn_child(const SpawnRequest& request) {
  const std::string& program = request.program.native();
  reject_nul(request, program, "the program path");
  if (request.cwd) {
    reject_nul(request, request.cwd->native(), "the working directory");
  }
  CStrings argv;
  argv.add(program);
  for (const auto& arg : request.args) {
    reject_nul(request, arg, "the argument");
    argv.add(arg);
  }
  CStrings envp;
  for (const auto& entry : request.env) {
    reject_nul(request, entry, "the environment entry");
    envp.add(entry);
  }

  const ExecPlan plan{program.c_str(),   argv.pointers(),
                      envp.pointers(),   request.cwd ? request.cwd->c_str() : nullptr,
                      request.stdin_fd,  request.stdout_fd,
                      request.stderr_fd, has_close_range() ? 0 : descriptor_bound()};
  int error = 0;
  const pid_t pid = start_exec_child(plan, error);
  if (pid < 0) {
    throw_os_error(describe(request), error);
  }
  return pid;
}

}  // namespace runner::detail
