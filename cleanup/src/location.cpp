// The current path and the entry of a held directory, found from its descriptor and checked by
// device and inode; no entry is ever entered, so a mount point that never answers holds nothing.
#include "cleanup/location.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "base/dir_stream.hpp"
#include "base/entry.hpp"

namespace cleanup {
namespace {

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool entry_is(int parent, const char* name, const struct stat& held) {
  const std::optional<base::EntryInfo> found = base::entry_info(parent, name);
  return found && S_ISDIR(found->status.st_mode) && same_inode(found->status, held);
}

// The name in `parent` of the directory `held`, read from every entry; "" when there is none.
std::string search_entry(int parent, const struct stat& held) {
  const base::DirStream stream = base::own_stream_of(parent);
  if (!stream) {
    return {};
  }
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) &&
        entry_is(parent, entry->d_name, held)) {
      return std::string(name);
    }
  }
  return {};
}

}  // namespace

std::optional<std::filesystem::path> current_location(int fd) {
  struct stat held {};
  if (fd < 0 || ::fstat(fd, &held) != 0) {
    return std::nullopt;
  }
  std::error_code error;
  const std::filesystem::path named =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  // The kernel names a removed directory "<path> (deleted)", which the check below refuses too.
  // The path is not looked up: a mount over a directory on it could hold the look-up for ever.
  // Its last name is checked in the directory above the held one instead.
  const base::Fd parent(::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (error || !named.is_absolute() || !parent.valid() ||
      !entry_is(parent.get(), named.filename().c_str(), held)) {
    return std::nullopt;
  }
  return named;
}

bool is_at(int fd, const std::filesystem::path& path) {
  struct stat held {};
  const std::optional<base::EntryInfo> found = base::entry_info(AT_FDCWD, path.c_str());
  return fd >= 0 && ::fstat(fd, &held) == 0 && found && S_ISDIR(found->status.st_mode) &&
         same_inode(found->status, held);
}

std::optional<HeldEntry> held_entry(int fd) {
  struct stat held {};
  if (fd < 0 || ::fstat(fd, &held) != 0 || held.st_nlink == 0) {
    return std::nullopt;
  }
  HeldEntry entry(base::Fd(::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), {});
  const int parent = entry.parent();
  if (parent < 0) {
    return std::nullopt;
  }
  // The kernel's name for the directory is where to look first; it is only trusted once the
  // entry of that name in the directory above is checked to be this directory.
  std::error_code error;
  const std::filesystem::path named =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  entry.name_ = error ? std::string() : named.filename().string();
  if (entry.name_.empty() || !entry_is(parent, entry.name_.c_str(), held)) {
    entry.name_ = search_entry(parent, held);
  }
  if (entry.name_.empty()) {
    return std::nullopt;
  }
  return entry;
}

bool entry_is(int parent, const std::string& name, int fd) {
  struct stat held {};
  return ::fstat(fd, &held) == 0 && entry_is(parent, name.c_str(), held);
}

}  // namespace cleanup
