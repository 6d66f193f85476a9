// What keeps account of the processes a run starts, for whoever must be able to kill them.
#pragma once

#include <sys/types.h>

#include <functional>

namespace runner {

/// Keeps account of each run's supervisor: a child of this process that starts the program and
/// kills everything the program leaves when the run ends. The caller gives one to an Invocation
/// when something besides the run must find its processes: a clean-up on a stop signal, say,
/// that kills the runs under way. The runner calls it from the thread of each run, so calls may
/// come from several threads at once.
class ChildTracker {
 public:
  ChildTracker() = default;
  ChildTracker(const ChildTracker&) = delete;
  ChildTracker& operator=(const ChildTracker&) = delete;
  virtual ~ChildTracker() = default;

  /// Calls `start`, which starts a run's supervisor and returns its pid, or a negative number
  /// when none started, and tracks what it started, with nothing between the two that could
  /// miss it. Returns what `start` returned. It is called with every signal blocked, and may
  /// throw only before it calls `start`.
  virtual pid_t track_new_supervisor(const std::function<pid_t()>& start) = 0;
  /// Stops tracking the supervisor and calls `reap`, which reaps it: the pid names the supervisor
  /// alone until then. A supervisor that did not end is never forgotten, and stays unreaped.
  virtual void forget_supervisor(pid_t pid, const std::function<void()>& reap) = 0;
  /// A supervisor was killed before it could end its run: what it had was handed to this process
  /// (a child subreaper) and must be killed and reaped now, every other child of this process
  /// that is not a tracked supervisor, or another owner's, left alone.
  virtual void kill_handed_over_processes() = 0;
};

/// The tracker of runs given none: it starts and reaps, and tracks nothing. What a killed
/// supervisor hands over stays a child of this process, which only a tracker that knows every
/// child of the process can tell apart and kill.
ChildTracker& untracked() noexcept;

}  // namespace runner
