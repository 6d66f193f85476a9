// Killing and reaping the children this process still has, handed over ones included: at the end
// of the run, and after a run's supervisor was killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <span>
#include <vector>

namespace cleanup {

/// The pids of this process's children that are not yet reaped, from /proc/self/task/*/children;
/// those that could be read when reading fails part way.
std::vector<pid_t> own_children();

/// What kill_and_reap_children does with what is tracked.
enum class Supervisors {
  /// Killed, and left unreaped for its run: at the end, or on an interrupt.
  kill,
  /// Left alone: while runs go on, when only what a killed supervisor handed over must go.
  spare,
};

/// Sends SIGKILL to every child and reaps it, over and over while children keep being handed to
/// this process, until none is left or `bound` has passed. A pid in `supervisors` or `leaders` (a
/// run's supervisor, a tracked group's leader, which their owners still wait for) is never
/// reaped, so that its owner may still signal it safely, and killed only as `what` says. Returns
/// true when nothing but those (ended ones, when they are killed) is left.
bool kill_and_reap_children(std::span<const pid_t> supervisors, std::span<const pid_t> leaders,
                            Supervisors what, std::chrono::milliseconds bound);

}  // namespace cleanup
