// Shared pieces of the runner's self-tests: a scratch directory, NUL-separated output, process
// checks.
#include "support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "cleanup/children.hpp"
#include "cleanup/remove_tree.hpp"

namespace runner_selftests {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "runner-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch directory");
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  cleanup::remove_tree(path_);
}

std::vector<std::string> split_nul(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    parts.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return parts;
}

namespace {

// The fields of /proc/<pid>/stat after the command name, which is in parentheses and may itself
// hold blanks: the state first. Empty when the process is gone.
std::string stat_after_name(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return {};
  }
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? std::string{}
                                                                : line.substr(close + 2);
}

bool process_is_dead(pid_t pid) {
  const std::string fields = stat_after_name(std::to_string(pid));
  return fields.empty() || fields.front() == 'Z';
}

}  // namespace

bool process_dies(pid_t pid) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!process_is_dead(pid)) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<pid_t> live_processes_in_session(pid_t sid) {
  std::vector<pid_t> found;
  if (sid <= 1) {
    return found;  // Never the kernel's threads or init.
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::istringstream fields(stat_after_name(name));
    char state = 'Z';
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    if (fields >> state >> parent >> group >> session && state != 'Z' && session == sid) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

bool session_is_gone(pid_t sid) {
  bool gone = true;
  for (int pass = 0; pass < 5; ++pass) {
    if (!live_processes_in_session(sid).empty()) {
      gone = false;
      // The session's leader made its group, which every process forked in the session stays
      // in; a signal to the group reaches a process in the middle of a fork and its successor.
      ::kill(-sid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return gone;
}

bool wait_for_file(const std::filesystem::path& file, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

namespace {

// Whether `pid` is a child of this process that has not been reaped, ended or not.
bool is_unreaped_child(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 ||
         errno != ECHILD;
}

}  // namespace

pid_t OwnTracker::track_new_supervisor(const std::function<pid_t()>& start) {
  const std::lock_guard lock(mutex_);
  const pid_t pid = start();
  if (pid > 0) {
    live_.push_back(pid);
    seen_.tracked.push_back(pid);
  }
  return pid;
}

void OwnTracker::forget_supervisor(pid_t pid, const std::function<void()>& reap) {
  const std::lock_guard lock(mutex_);
  std::erase(live_, pid);
  seen_.forgotten.push_back(pid);
  const bool before = is_unreaped_child(pid);
  reap();
  if (!before || is_unreaped_child(pid)) {
    seen_.reaped_out_of_turn.push_back(pid);
  }
}

void OwnTracker::kill_handed_over_processes() {
  const std::lock_guard lock(mutex_);
  ++seen_.handed_over_kills;
  cleanup::kill_and_reap_children(live_, {}, cleanup::Supervisors::spare, std::chrono::seconds(5));
}

OwnTracker::Seen OwnTracker::seen() const {
  const std::lock_guard lock(mutex_);
  return seen_;
}

}  // namespace runner_selftests
