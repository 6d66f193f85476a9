// A second stop signal during the interrupt cleanup: one line naming the homes left, then exit.
#pragma once

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <span>

#include "tracked_dir.hpp"

namespace cleanup::detail {

/// Called by the thread that runs the interrupt cleanup, before it starts on `homes`: from then
/// on one of `signals` to the process writes one line to standard error that names the live
/// homes not yet marked removed, and ends the process at once with `exit_code`. A signal within the
/// first 250 ms counts as part of the first interrupt and is ignored (a supervisor may send it
/// to the process and its group at once). The signals are
/// unblocked for the calling thread only, and every other thread keeps them blocked, so the
/// handler runs on this thread. Does nothing when there is no memory for the line; the signals
/// then stay blocked.
void arm_second_signal(std::span<const TrackedDir> homes, int exit_code,
                       const sigset_t& signals) noexcept;

/// Marks the home at `index` of those given to arm_second_signal() as removed.
void mark_home_removed(std::size_t index) noexcept;

}  // namespace cleanup::detail
