// The registry of runs' supervisors and homes, the signal watcher, and the cleanup at the end.
#include "cleanup/interrupt.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cleanup/children.hpp"
#include "cleanup/location.hpp"
#include "cleanup/remove_tree.hpp"
#include "kept_marker.hpp"
#include "second_signal.hpp"
#include "tracked_dir.hpp"

namespace cleanup {
namespace {

using detail::TrackedDir;

// How long the cleanup keeps killing children that are handed over, or that do not die.
constexpr std::chrono::seconds kill_bound{5};

// This is the one piece of process-wide state of the suite, and it has to be: a signal is sent
// to the process, not to a test, so the watcher that handles it can only find the runs under way
// and the homes on disk through a registry that every test thread writes to.
struct Registry {
  std::mutex mutex;
  // The runs' supervisors: each is an unreaped child until its run forgets it, so its pid names
  // it alone.
  std::vector<pid_t> supervisors;
  // Process groups of the suite's own (its spool readers), each led by an unreaped child.
  std::vector<pid_t> groups;
  // Set by stop_process_groups(): each supervisor is killed as soon as it starts.
  bool stopping = false;
  // Every directory ever tracked, one record per path, in the order they were first tracked.
  std::vector<TrackedDir> dirs;
  std::once_flag installed;
  // Apart from the rest, so that the report may take its time while test threads go on.
  std::mutex report_mutex;
  std::function<void(int)> report;
};

// Who ends the process, decided once: the watcher, on a stop signal, or main, with the run's own
// status after the cleanup at the end. Whichever comes second gives way, so that the status does
// not depend on a race between exit() and the watcher's _exit().
enum class ExitBy { nobody, watcher, main };
std::atomic<ExitBy> exit_by{ExitBy::nobody};

bool claim_exit(ExitBy who) noexcept {
  ExitBy expected = ExitBy::nobody;
  return exit_by.compare_exchange_strong(expected, who);
}

Registry& registry() {
  // Never destroyed: the watcher may still need it while the process runs its exit handlers.
  static Registry* const instance = std::make_unique<Registry>().release();
  return *instance;
}

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaddset(&set, signo);
  }
  return set;
}

// With the registry locked: kills each tracked supervisor and group. Each is an unreaped child
// (runs forget one as they reap it), so its number still names it.
void kill_tracked(const Registry& reg) {
  for (const pid_t supervisor : reg.supervisors) {
    ::kill(supervisor, SIGKILL);
  }
  for (const pid_t group : reg.groups) {
    ::kill(-group, SIGKILL);
  }
}

// With the registry locked: the record of `path`, or null.
TrackedDir* find_dir(Registry& reg, const std::filesystem::path& path) {
  const auto found = std::find_if(reg.dirs.begin(), reg.dirs.end(),
                                  [&path](const TrackedDir& dir) { return dir.path == path; });
  return found == reg.dirs.end() ? nullptr : &*found;
}

// With the registry locked: the record of `path`, made when there is none.
TrackedDir& dir_record(Registry& reg, const std::filesystem::path& path) {
  if (TrackedDir* const found = find_dir(reg, path)) {
    return *found;
  }
  return reg.dirs.emplace_back(TrackedDir{path});
}

// With the registry locked: kills what is left and removes every directory ever tracked but the
// kept ones. The tracked supervisors are killed but stay unreaped for the runs that wait for
// them; what they leave (their programs die by the parent-death signal) is handed to this
// process and killed. `on_removed` learns the index in `reg.dirs` of each live directory that is
// gone; `left` gets what stayed on disk and why.
void sweep(Registry& reg, void (*on_removed)(std::size_t) noexcept = nullptr,
           std::vector<std::string>* left = nullptr) {
  kill_tracked(reg);
  kill_and_reap_children(reg.supervisors, reg.groups, Supervisors::kill, kill_bound);
  const auto note_left = [left](const Removal& removal) noexcept {
    try {
      if (left != nullptr) {
        left->insert(left->end(), removal.left.begin(), removal.left.end());
      }
    } catch (...) {
      // Out of memory for the list: the removal goes on, the line names less.
    }
  };
  for (std::size_t i = 0; i < reg.dirs.size(); ++i) {
    const TrackedDir& dir = reg.dirs[i];
    if (dir.state == TrackedDir::State::removed) {
      remove_tree(dir.path);
    }
    if (dir.state != TrackedDir::State::live) {
      continue;
    }
    // A held directory goes from its descriptor, wherever it was moved, and what was put at its
    // path with it; each entry left is named once.
    const Removal removal =
        dir.held_fd >= 0 ? remove_held_and_path(dir.held_fd, dir.path) : remove_path(dir.path);
    note_left(removal);
    if (removal.removed && on_removed != nullptr) {
      on_removed(i);
    }
  }
}

void run_interrupt_report(Registry& reg, int signo) {
  const std::lock_guard lock(reg.report_mutex);
  if (reg.report) {
    try {
      reg.report(signo);
    } catch (...) {
      // The cleanup below matters more than the report.
    }
  }
}

[[noreturn]] void clean_up_and_exit(int signo) {
  Registry& reg = registry();
  // First, so that a second signal that ends the process at once still finds the report written.
  run_interrupt_report(reg, signo);
  // The lock is taken and never given back: no test thread may start a process or create a
  // directory from here on, and the process ends below with it held.
  reg.mutex.lock();
  // From here on a second stop signal ends the process at once, after one line that names the
  // homes still on disk.
  detail::arm_second_signal(reg.dirs, 128 + signo, interrupt_signals());
  std::vector<std::string> left;
  sweep(reg, detail::mark_home_removed, &left);
  // Names what stayed on disk, when the memory for the line is there.
  std::string note;
  std::string_view line = "interrupted: stopped the running programs\n";
  try {
    note = "interrupted: stopped the running programs, removed test homes";
    for (std::size_t i = 0; i < left.size(); ++i) {
      note += (i == 0 ? "; left on disk: " : ", ") + left[i];
    }
    note += '\n';
    line = note;
  } catch (...) {
    // The shorter line, which needs no memory.
  }
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(128 + signo);
}

void watch_for_interrupts() {
  const sigset_t set = interrupt_signals();
  while (true) {
    int signo = 0;
    // Once main has taken the exit, a stop signal is taken off and changes nothing.
    if (::sigwait(&set, &signo) == 0 && sigismember(&set, signo) == 1 &&
        claim_exit(ExitBy::watcher)) {
      clean_up_and_exit(signo);
    }
  }
}

}  // namespace

void install_interrupt_cleanup() {
  std::call_once(registry().installed, [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    // Fails only on kernels older than 3.4; escaped processes are then init's, out of reach.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL);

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

void set_interrupt_report(std::function<void(int signo)> report) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.report_mutex);
  reg.report = std::move(report);
}

void clean_up_before_exit() {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  sweep(reg);
}

int settle_exit_status(int status) {
  if (claim_exit(ExitBy::main)) {
    return status;
  }
  // The watcher handles a stop signal and ends the process with its own status.
  while (true) {
    ::pause();
  }
}

void stop_process_groups() {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  reg.stopping = true;
  kill_tracked(reg);
}

void resume_process_groups() {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  reg.stopping = false;
}

pid_t track_new_supervisor(const std::function<pid_t()>& spawn) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  // Room first: once the process runs, failing to record it would leave it untracked.
  reg.supervisors.reserve(reg.supervisors.size() + 1);
  const pid_t supervisor = spawn();
  if (supervisor <= 0) {
    return supervisor;
  }
  reg.supervisors.push_back(supervisor);
  if (reg.stopping) {
    ::kill(supervisor, SIGKILL);
  }
  return supervisor;
}

pid_t track_new_process_group(const std::function<pid_t()>& spawn) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  reg.groups.reserve(reg.groups.size() + 1);
  const pid_t group = spawn();
  reg.groups.push_back(group);
  if (reg.stopping) {
    // The leader is not reaped before it is forgotten, so the number names this group.
    ::kill(-group, SIGKILL);
  }
  return group;
}

void forget_process_group(pid_t group) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  std::erase(reg.groups, group);
}

void forget_supervisor(pid_t pid, const std::function<void()>& reap) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  std::erase(reg.supervisors, pid);
  reap();
}

void kill_handed_over_processes() {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  kill_and_reap_children(reg.supervisors, reg.groups, Supervisors::spare, kill_bound);
}

std::filesystem::path track_new_directory(const std::function<std::filesystem::path()>& create) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  // Room first: once the directory is made, failing to record it would leave it untracked.
  reg.dirs.reserve(reg.dirs.size() + 1);
  std::filesystem::path made = create();
  TrackedDir* const earlier = find_dir(reg, made);
  if (earlier == nullptr) {
    reg.dirs.push_back(TrackedDir{made});
  } else {
    // Made anew where a directory of this run was once: live again.
    *earlier = TrackedDir{made};
  }
  return made;
}

void hold_directory(const std::filesystem::path& dir, int fd) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  dir_record(reg, dir).held_fd = fd;
}

void forget_directory(const std::filesystem::path& dir) {
  Registry& reg = registry();
  const std::lock_guard lock(reg.mutex);
  TrackedDir* const found = find_dir(reg, dir);
  if (found == nullptr) {
    return;
  }
  found->held_fd = -1;
  if (found->state == TrackedDir::State::live) {
    found->state = TrackedDir::State::removed;
  }
}

std::string keep_directory(const std::filesystem::path& dir) {
  {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    TrackedDir& kept = dir_record(reg, dir);
    kept.held_fd = -1;
    kept.state = TrackedDir::State::kept;
    // Held under the path it was made at, a directory kept where it was moved is let go too.
    for (TrackedDir& other : reg.dirs) {
      if (other.held_fd >= 0 && is_at(other.held_fd, dir)) {
        other.held_fd = -1;
      }
    }
  }
  // Not through a link, and never waiting for a reader of a FIFO put at its name: the marker is
  // a regular file of this user beside the directory, or there is none.
  const std::filesystem::path marker = detail::kept_marker(dir);
  const int fd =
      ::open(marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    return marker.string() + ": " + std::generic_category().message(errno);
  }
  struct stat info {};
  const bool own = ::fstat(fd, &info) == 0 && detail::is_own_marker(info);
  const bool closed = ::close(fd) == 0;
  if (!own) {
    return marker.string() + ": not a regular file of this user";
  }
  return closed ? std::string() : marker.string() + ": " + std::generic_category().message(errno);
}

}  // namespace cleanup
