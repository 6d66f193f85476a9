// Starting the program with posix_spawn: its own process group, pipes as 0/1/2, nothing else.
#include "spawn.posix.hpp"

#include <fmt/format.h>
#include <spawn.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string_view>

#include "os_error.hpp"

namespace runner::detail {
namespace {

// Owners of the two posix_spawn attribute objects, destroyed on every path.
class FileActions {
 public:
  FileActions() { check(posix_spawn_file_actions_init(&actions_)); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() noexcept { return &actions_; }
  static void check(int error) {
    if (error != 0) {
      throw_os_error("cannot prepare the start of a program", error);
    }
  }

 private:
  posix_spawn_file_actions_t actions_;
};

class Attributes {
 public:
  Attributes() { FileActions::check(posix_spawnattr_init(&attr_)); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  ~Attributes() { posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() noexcept { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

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

// NUL-terminated copies of the texts, and the pointer array posix_spawn wants.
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

void set_file_actions(FileActions& actions, const SpawnRequest& request) {
  FileActions::check(posix_spawn_file_actions_adddup2(actions.get(), request.stdin_fd, 0));
  FileActions::check(posix_spawn_file_actions_adddup2(actions.get(), request.stdout_fd, 1));
  FileActions::check(posix_spawn_file_actions_adddup2(actions.get(), request.stderr_fd, 2));
  FileActions::check(posix_spawn_file_actions_addclosefrom_np(actions.get(), 3));
  if (request.cwd) {
    FileActions::check(posix_spawn_file_actions_addchdir_np(actions.get(), request.cwd->c_str()));
  }
}

void set_attributes(Attributes& attr) {
  // The suite blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT in every thread and ignores SIGPIPE;
  // the child must start as a normal program would, so it gets an empty mask and default
  // dispositions.
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t all;
  sigfillset(&all);
  const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  FileActions::check(posix_spawnattr_setflags(attr.get(), flags));
  FileActions::check(posix_spawnattr_setpgroup(attr.get(), 0));
  FileActions::check(posix_spawnattr_setsigmask(attr.get(), &empty));
  FileActions::check(posix_spawnattr_setsigdefault(attr.get(), &all));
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

  FileActions actions;
  set_file_actions(actions, request);
  Attributes attr;
  set_attributes(attr);

  pid_t pid = -1;
  // posix_spawn reports a failed exec (and a failed chdir) through its return value.
  const int error = posix_spawn(&pid, program.c_str(), actions.get(), attr.get(), argv.pointers(),
                                envp.pointers());
  if (error != 0) {
    throw_os_error(describe(request), error);
  }
  return pid;
}

}  // namespace runner::detail
