// The registry of running process groups and temporary directories, and the SIGINT/SIGTERM watcher.
#include "cleanup/interrupt.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace cleanup {
namespace {

// This is the one piece of process-wide state of the suite, and it has to be: a signal is sent
// to the process, not to a test, so the watcher that handles it can only find the runs under way
// and the homes on disk through a registry that every test thread writes to.
struct Registry {
  std::mutex mutex;
  std::vector<pid_t> groups;
  std::vector<std::filesystem::path> dirs;
  std::once_flag installed;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

[[noreturn]] void clean_up_and_exit(int signo) {
  Registry& reg = registry();
  // The lock is taken and never given back: no test thread may start a process or create a
  // directory from here on, and the process ends below with it held.
  reg.mutex.lock();
  for (const pid_t group : reg.groups) {
    ::kill(-group, SIGKILL);
  }
  for (const auto& dir : reg.dirs) {
    remove_tree(dir);
  }
  constexpr std::string_view note =
      "interrupted: stopped the running programs, removed test homes\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, note.data(), note.size());
  ::_exit(128 + signo);
}

void watch_for_interrupts() {
  const sigset_t set = interrupt_signals();
  while (true) {
    int signo = 0;
    if (::sigwait(&set, &signo) == 0 && (signo == SIGINT || signo == SIGTERM)) {
      clean_up_and_exit(signo);
    }
  }
}

}  // namespace

void install_interrupt_cleanup() {
  std::call_once(registry().installed, [] {
    const sigset_t set = interrupt_signals();
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &set, &previous);
    // The watcher inherits the blocked mask, which sigwait() needs; it lives as long as the
    // process, so it is detached. Without a watcher the signals must not stay blocked, or
    // Ctrl-C would do nothing.
    try {
      std::thread(watch_for_interrupts).detach();
    } catch (...) {
      ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      throw;
    }
  });
}

pid_t track_new_process_group(const std::function<pid_t()>& spawn) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  // Room first: once the process runs, failing to record it would leave it untracked.
  reg.groups.reserve(reg.groups.size() + 1);
  const pid_t group = spawn();
  reg.groups.push_back(group);
  return group;
}

void forget_process_group(pid_t group) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  std::erase(reg.groups, group);
}

std::filesystem::path track_new_directory(const std::function<std::filesystem::path()>& create) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  reg.dirs.reserve(reg.dirs.size() + 1);
  std::filesystem::path dir = create();
  reg.dirs.push_back(dir);
  return dir;
}

void forget_directory(const std::filesystem::path& dir) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  std::erase(reg.dirs, dir);
}

}  // namespace cleanup
