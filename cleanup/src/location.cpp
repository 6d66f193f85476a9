// The current path of a held directory, from /proc/self/fd, checked by device and inode.
#include "cleanup/location.hpp"

#include <sys/stat.h>

#include <string>
#include <system_error>

namespace cleanup {

std::optional<std::filesystem::path> current_location(int fd) {
  struct stat held {};
  if (fd < 0 || ::fstat(fd, &held) != 0) {
    return std::nullopt;
  }
  std::error_code error;
  const std::filesystem::path named =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  // The kernel names a removed directory "<path> (deleted)", which the check below refuses too.
  struct stat found {};
  if (error || !named.is_absolute() || ::lstat(named.c_str(), &found) != 0 ||
      !S_ISDIR(found.st_mode) || found.st_dev != held.st_dev || found.st_ino != held.st_ino) {
    return std::nullopt;
  }
  return named;
}

}  // namespace cleanup
