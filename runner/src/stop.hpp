// Stopping a run: the signals sent to its whole process group, as a small plan of steps.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <csignal>
#include <span>

namespace runner::detail {

/// One step: send `signal` to the whole group, then give the leader up to `wait` to end.
struct StopStep {
  int signal;
  std::chrono::milliseconds wait;
};

/// At the time limit nothing is asked politely: SIGKILL cannot be caught, so the group dies and
/// the leader's end follows at once.
inline constexpr std::array<StopStep, 1> limit_stop_plan{{{SIGKILL, std::chrono::seconds{5}}}};

/// Waits until `pidfd` polls readable (its process has ended) or `wait` passes; true when it
/// has ended.
bool wait_for_end(int pidfd, std::chrono::milliseconds wait);

/// Sends `signal` to every process of `group`; a group that no longer exists is not an error.
void signal_group(pid_t group, int signal) noexcept;

/// Runs the plan's steps in order against the group led by the process behind `pidfd`, moving
/// on only while the leader has not ended. Returns true once the leader has ended.
bool stop_group(pid_t group, int pidfd, std::span<const StopStep> plan);

}  // namespace runner::detail
