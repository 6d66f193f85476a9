// What the program is started from, as the child takes it.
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
void reject_nul(std::string_view description, std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) {
    throw_os_error(fmt::format("{}: {} {:?} contains a NUL byte", description, what, text), EINVAL);
  }
}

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

char** CStrings::pointers() {
  pointers_.clear();
  for (auto& text : texts_) {
    pointers_.push_back(text.data());
  }
  pointers_.push_back(nullptr);
  return pointers_.data();
}

ExecImage::ExecImage(const SpawnRequest& request)
    : description_(describe(request)), program_(request.program.native()) {
  reject_nul(description_, program_, "the program path");
  if (request.cwd) {
    cwd_ = request.cwd->native();
    reject_nul(description_, *cwd_, "the working directory");
  }
  argv_.add(program_);
  for (const auto& arg : request.args) {
    reject_nul(description_, arg, "the argument");
    argv_.add(arg);
  }
  for (const auto& entry : request.env) {
    reject_nul(description_, entry, "the environment entry");
    envp_.add(entry);
  }
  plan_ = ExecPlan{program_.c_str(),  argv_.pointers(),
                   envp_.pointers(),  cwd_ ? cwd_->c_str() : nullptr,
                   request.stdin_fd,  request.stdout_fd,
                   request.stderr_fd, has_close_range() ? 0 : descriptor_bound()};
}

void ExecImage::throw_start_error(int error) const {
  throw_os_error(description_, error);
}

}  // namespace runner::detail
