// Shared pieces of the runner's self-tests: a scratch directory, NUL-separated output, process
// checks.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runner/child_tracker.hpp"

namespace runner_selftests {

/// The helper program built for these tests.
inline const std::filesystem::path child_helper{CHILD_HELPER};

/// A fresh directory under the system's temp directory, removed with everything in it when
/// the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

/// Splits output made of NUL-terminated texts.
std::vector<std::string> split_nul(std::string_view text);

/// True when, within a few seconds, process `pid` no longer exists or is a zombie. A process
/// killed by a signal needs a moment to die; one that was not killed never passes.
bool process_dies(pid_t pid);

/// The processes of session `sid` that have not ended, from one pass over /proc.
std::vector<pid_t> live_processes_in_session(pid_t sid);

/// True when no process of session `sid` is alive, over a few passes a few milliseconds apart; a
/// process that keeps forking may be between two members during one pass. Kills the session's
/// group when it finds one, so that a failing test leaves nothing running.
bool session_is_gone(pid_t sid);

/// Waits, up to `seconds`, for `file` to exist.
bool wait_for_file(const std::filesystem::path& file, int seconds);

/// A tracker of the tests' own, for runs that must not depend on any process-wide registry: it
/// keeps the supervisors of the runs under way and, when asked to kill what a killed supervisor
/// handed over, kills and reaps every other child of this process. It tells what the runner asked
/// of it, and whether each supervisor was still this process's unreaped child when forgotten.
class OwnTracker final : public runner::ChildTracker {
 public:
  struct Seen {
    std::vector<pid_t> tracked;
    std::vector<pid_t> forgotten;
    /// Supervisors that were forgotten after they had been reaped, or were not reaped by it.
    std::vector<pid_t> reaped_out_of_turn;
    int handed_over_kills = 0;
  };

  pid_t track_new_supervisor(const std::function<pid_t()>& start) override;
  void forget_supervisor(pid_t pid, const std::function<void()>& reap) override;
  void kill_handed_over_processes() override;

  Seen seen() const;

 private:
  mutable std::mutex mutex_;
  std::vector<pid_t> live_;
  Seen seen_;
};

}  // namespace runner_selftests
