// The marker beside a kept directory, which tells a later run's sweep to leave it alone.
#pragma once

#include <filesystem>

namespace cleanup::detail {

/// "<dir>.kept".
inline std::filesystem::path kept_marker(const std::filesystem::path& dir) {
  std::filesystem::path marker = dir;
  marker += ".kept";
  return marker;
}

}  // namespace cleanup::detail
