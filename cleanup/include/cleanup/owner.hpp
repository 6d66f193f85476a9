// Owner records in the names of the suite's directories, and the sweep of those whose owner is
// gone.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/remove_tree.hpp"

namespace cleanup {

/// A process as it can be told apart from a later one with the same id.
struct Owner {
  pid_t pid = 0;
  /// When it started, in clock ticks after boot (field 22 of /proc/<pid>/stat).
  unsigned long long start_time = 0;
};

/// The process `pid` as an owner (also while it is a zombie); nullopt when /proc cannot tell its
/// start time.
std::optional<Owner> process_owner(pid_t pid);

std::optional<Owner> this_process();

/// "<pid>-<start time>", as it stands in a directory's name.
std::string owner_record(const Owner& owner);

/// Removes each directory directly in `parent` that a process made with mkdtemp from the pattern
/// "<prefix><owner record>-XXXXXX" and whose owner is gone: no process has its id, or the one
/// that has it started at another time. It leaves alone whatever does not match the pattern
/// exactly, a link, anything that is not a directory, a directory of another user or with a mode
/// other than 0700 (what mkdtemp makes), a kept one (with "<name>.kept" beside it), one whose
/// owner cannot be told and a mount point at such a name (never entered). Each removal is
/// remove_held_directory()'s: what lies on another mount stays. The sweep as a whole ends at
/// `deadline`: what it has not removed by then stays, named as left.
struct StaleSweep {
  /// The directories it removed.
  std::vector<std::filesystem::path> removed;
  /// What stayed of those it began to remove, and why.
  Removal left;
};
StaleSweep remove_stale_directories(const std::filesystem::path& parent, std::string_view prefix,
                                    const Deadline& deadline = Deadline::in(removal_time_limit));

}  // namespace cleanup
