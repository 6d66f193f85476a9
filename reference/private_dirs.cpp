// Creation of directory chains that only their owner may enter.
#include "private_dirs.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <cerrno>
#include <system_error>

#include "os_error.hpp"

namespace reference {

void create_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path prefix;
  for (const auto& part : dir.lexically_normal()) {
    if (part.empty()) {
      continue;  // the empty last element of a path with a trailing separator
    }
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) == 0) {
      // mkdir honours the umask; a private directory must not depend on it.
      if (::chmod(prefix.c_str(), 0700) != 0) {
        throw_errno("cannot make {} private", prefix.string());
      }
    } else if (errno != EEXIST) {
      throw_errno("cannot create directory {}", prefix.string());
    }
  }
  if (!std::filesystem::is_directory(dir)) {
    throw std::system_error(std::make_error_code(std::errc::not_a_directory),
                            fmt::format("{} is not a directory", dir.string()));
  }
}

}  // namespace reference
