// Stopping a run: a signal to its whole process group, and waiting for the leader's end.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace runner::detail {

/// Waits until `pidfd` polls readable (its process has ended) or `wait` passes; true when it
/// has ended.
bool wait_for_end(int pidfd, std::chrono::milliseconds wait);

/// Sends `signal` to every process of `group`; a group that no longer exists is not an error.
void signal_group(pid_t group, int signal) noexcept;

}  // namespace runner::detail
