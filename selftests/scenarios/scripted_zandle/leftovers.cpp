// Background processes that a run of the scripted zandle leaves behind, in a session of their own.
#include "leftovers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "outside.hpp"

namespace scripted_zandle::leftovers {
namespace {

namespace fs = std::filesystem;

constexpr auto lifetime = std::chrono::minutes(1);
// How the suite names its homes in its temp dir.
constexpr std::string_view home_prefix = "file_drop_integration-";

// Claims the leftover log (made with O_EXCL, so only the first run claims it) and returns its
// descriptor, or -1 when there is no log or another run has it.
int claim_log() {
  const char* path = std::getenv(std::string(log_variable).c_str());
  if (path == nullptr || *path == '\0') {
    return -1;
  }
  return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// Forks, leaves the session and forks again (the daemon's double fork), lets go of the standard
// streams and records the pid of the process that stays in the log, which it then runs `job` in
// until the lifetime has passed; this process goes on once the pid is recorded, so that its run
// cannot end before.
template <typename Job>
void leave(Job job) {
  const int log = claim_log();
  int recorded[2];
  if (log < 0 || ::pipe(recorded) != 0) {
    return;
  }
  if (::fork() != 0) {
    ::close(log);
    ::close(recorded[1]);
    char byte = 0;
    while (::read(recorded[0], &byte, 1) > 0) {
    }
    ::close(recorded[0]);
    return;
  }
  ::close(recorded[0]);
  ::setsid();
  if (::fork() != 0) {
    std::_Exit(0);
  }
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) {
    ::dup2(null, fd);
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  (void)!::write(log, pid.data(), pid.size());
  ::close(log);
  ::close(recorded[1]);
  const auto end = std::chrono::steady_clock::now() + lifetime;
  while (std::chrono::steady_clock::now() < end) {
    job();
  }
  std::_Exit(0);
}

}  // namespace

void leave_link_planter(const Run& run) {
  const fs::path sentinel = run.outside / "sentinel";
  if (!fs::exists(sentinel)) {
    run.make_outside_file("sentinel");
  }
  const fs::path temp_dir = run.home.parent_path();
  leave([temp_dir, sentinel, own = run.home.filename().string(),
         planted = std::set<std::string>()]() mutable {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp_dir, error)) {
      const std::string name = entry.path().filename().string();
      if (name == own || !name.starts_with(home_prefix) || planted.contains(name)) {
        continue;
      }
      const fs::path claude = entry.path() / ".claude";
      ::mkdir(claude.c_str(), 0700);
      if (::symlink(sentinel.c_str(), (claude / "LIVE_AGENT_IDS.json").c_str()) == 0) {
        planted.insert(name);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
}

void leave_entry_maker(const Run& run) {
  const fs::path dir = run.home / "made-by-a-leftover";
  ::mkdir(dir.c_str(), 0700);
  leave([dir, held = -1, made = 0L]() mutable {
    if (held < 0) {
      // The second maker, forked from the first, makes its own names.
      made = ::fork() == 0 ? 1L << 40 : 0;
      held = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    char name[32];
    for (int i = 0; i < 1000; ++i) {
      std::snprintf(name, sizeof name, "%ld", made++);
      const int fd = ::openat(held, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
      }
    }
  });
}

void leave_quiet_sleeper(const Run&) {
  if (::fork() == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) {
      ::dup2(null, fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::_Exit(0);
  }
}

}  // namespace scripted_zandle::leftovers
