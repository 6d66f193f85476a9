// Killing and reaping the children this process still has at the end, handed over ones included.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <span>
#include <vector>

namespace cleanup::detail {

/// The pids of this process's children that are not yet reaped, from /proc/self/task/*/children;
/// those that could be read when reading fails part way.
std::vector<pid_t> own_children();

/// Sends SIGKILL to every child and reaps it, over and over while children keep being handed to
/// this process, until none is left or `bound` has passed. A pid in `leaders` (a tracked group
/// leader, which its run still waits for) is killed but left unreaped, so that its run may
/// still signal its group safely. Returns true when nothing but such leaders' remains is left.
bool kill_and_reap_children(std::span<const pid_t> leaders, std::chrono::milliseconds bound);

}  // namespace cleanup::detail
