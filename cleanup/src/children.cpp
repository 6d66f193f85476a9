// Killing and reaping the children this process still has, handed over ones included.
#include "cleanup/children.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace cleanup {
namespace {

// True once `pid` has ended; it stays unreaped.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Reaps `pid` if it has ended; true when it is no longer our child.
bool reap_if_ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) != 0) {
    return errno == ECHILD;
  }
  return info.si_pid == pid;
}

}  // namespace

std::vector<pid_t> own_children() {
  std::vector<pid_t> pids;
  try {
    // A thread that ends hands its children to another thread, so every thread's list is
    // read. A thread that ends meanwhile has no list to read any more.
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
      std::ifstream list(task.path() / "children");
      pid_t pid = 0;
      while (list >> pid) {
        pids.push_back(pid);
      }
    }
  } catch (...) {
    // What was read is used; the caller asks again.
  }
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

bool kill_and_reap_children(std::span<const pid_t> supervisors, std::span<const pid_t> leaders,
                            Supervisors what, std::chrono::milliseconds bound) {
  const auto is_tracked = [&](pid_t pid) {
    return std::find(supervisors.begin(), supervisors.end(), pid) != supervisors.end() ||
           std::find(leaders.begin(), leaders.end(), pid) != leaders.end();
  };
  const auto end = std::chrono::steady_clock::now() + bound;
  while (true) {
    // Done only when a fresh list holds nothing but the supervisors it leaves: a child handed
    // over while the previous list was worked through is on no list before this one.
    bool left = false;
    bool reaped = false;
    for (const pid_t pid : own_children()) {
      const bool leader = is_tracked(pid);
      if (leader && (what == Supervisors::spare || has_ended(pid))) {
        continue;
      }
      // A listed pid is our unreaped child, so it cannot have been reused by another process.
      ::kill(pid, SIGKILL);
      if (!leader && reap_if_ended(pid)) {
        reaped = true;
      } else {
        left = true;
      }
    }
    if (!left && !reaped) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    // Killed processes take a moment to end, and their own children are handed to us then;
    // after a pass that reaped something the next one follows at once, to keep up with a
    // process that forks a successor and exits.
    if (!reaped) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

}  // namespace cleanup
