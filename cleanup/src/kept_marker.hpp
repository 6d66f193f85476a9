// The marker beside a kept directory, which tells a later run's sweep to leave it alone.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/entry.hpp"

namespace cleanup::detail {

inline constexpr std::string_view kept_suffix = ".kept";

/// "<dir>.kept".
inline std::filesystem::path kept_marker(const std::filesystem::path& dir) {
  std::filesystem::path marker = dir;
  marker += kept_suffix;
  return marker;
}

/// Whether what stands at `marker` counts as a kept marker: a regular file (not a link, not a
/// FIFO) of this process's user. Anyone who can write the parent can put something at that name;
/// only a file that this user made there keeps a directory.
inline bool is_own_marker(const struct stat& marker) {
  return S_ISREG(marker.st_mode) && marker.st_uid == ::geteuid();
}

/// Whether the entry `name` + ".kept" in the directory open as `parent` keeps the directory
/// `name`. An error other than a missing entry counts as a marker, so that a directory is never
/// removed on a doubt.
inline bool kept_marker_in(int parent, std::string_view name) {
  const std::string marker = std::string(name) + std::string(kept_suffix);
  const std::optional<base::EntryInfo> info = base::entry_info(parent, marker.c_str());
  if (!info) {
    return errno != ENOENT;
  }
  return is_own_marker(info->status);
}

}  // namespace cleanup::detail
