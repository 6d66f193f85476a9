// Where a directory held open is now, found through its descriptor.
#pragma once

#include <filesystem>
#include <optional>

namespace cleanup {

/// The path of the directory open as `fd`, as the kernel names it through the descriptor, when
/// the entry at that path is that directory itself (not a link to it); nullopt when the directory
/// was removed or cannot be found.
std::optional<std::filesystem::path> current_location(int fd);

}  // namespace cleanup
