// The removal of a held directory and of what was put at the path it was made at.
#include <algorithm>
#include <string>

#include "cleanup/location.hpp"
#include "cleanup/remove_tree.hpp"

namespace cleanup {

Removal remove_held_and_path(int fd, const std::filesystem::path& path,
                             const Deadline& deadline) noexcept {
  Removal removal;
  try {
    const bool moved = !is_at(fd, path);
    removal = remove_held_directory(fd, current_location(fd).value_or(path), deadline);
    if (moved) {
      const Removal at_path = remove_path(path, fd, deadline);
      removal.removed = removal.removed && at_path.removed;
      for (const std::string& left : at_path.left) {
        if (std::find(removal.left.begin(), removal.left.end(), left) == removal.left.end()) {
          removal.left.push_back(left);
        }
      }
    }
  } catch (...) {
    // Out of memory for what is left: the removal was done as far as it went.
    removal.removed = false;
  }
  return removal;
}

}  // namespace cleanup
