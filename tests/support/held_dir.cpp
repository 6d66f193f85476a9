// Entries made by name in held directories: mkdirat, then an open that neither follows a link nor
// enters a mount, checked on its descriptor; files only ever created, never opened if present.
#include "held_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/entry.hpp"
#include "files.hpp"

namespace suite {

using base::Fd;

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_os_error(int error, std::string_view action, const fs::path& path) {
  throw std::system_error(error, std::generic_category(),
                          fmt::format("{} {}", action, path.string()));
}

// What the entry is, in the words of the set-up's errors.
std::string kind_of(const base::EntryInfo& entry) {
  const struct stat& info = entry.status;
  switch (info.st_mode & S_IFMT) {
    case S_IFLNK:
      return "a symbolic link";
    case S_IFDIR:
      return entry.mount_root ? "a mount point" : "a directory";
    case S_IFREG:
      return info.st_nlink > 1
                 ? fmt::format("a regular file with {} names (hard links)", info.st_nlink)
                 : "a regular file";
    case S_IFIFO:
      return "a FIFO";
    case S_IFSOCK:
      return "a socket";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    default:
      return "an entry of unknown type";
  }
}

// What stands at `name` in `dir`, looked at without following a link, without entering a mount
// and without asking a file system that may never answer; nothing when there is nothing to look
// at (any more).
std::optional<std::string> what_stands(int dir, const std::string& name) {
  const std::optional<base::EntryInfo> entry = base::entry_info(dir, name.c_str());
  if (!entry) {
    return std::nullopt;
  }
  return kind_of(*entry);
}

// The set-up found something at `name` that it did not make: it says what, or, when that is gone
// by now, the error it got.
[[noreturn]] void throw_standing(int dir, const std::string& name, const fs::path& path,
                                 int error) {
  if (const std::optional<std::string> what = what_stands(dir, name)) {
    throw std::runtime_error(
        fmt::format("cannot create {}: {} stands there", path.string(), *what));
  }
  throw_os_error(error, "cannot create", path);
}

// A name of an entry right in the directory: no separator, nothing that leads elsewhere.
void check_plain(const std::string& name, const fs::path& path) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    throw std::runtime_error(fmt::format("cannot create {}: not a plain name", path.string()));
  }
}

// Opens the directory just made as `name` in `dir`, never through a link put at the name and
// never into a mount put there; the device check of the caller refuses another file system.
Fd open_made_directory(int dir, const std::string& name) {
  return Fd(base::open_entry(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
}

}  // namespace

HeldDir::HeldDir(const Below& dir) : fd_(::fcntl(dir.dir, F_DUPFD_CLOEXEC, 0)), path_(dir.shown) {
  if (!fd_.valid()) {
    throw_os_error(errno, "cannot hold", path_);
  }
}

HeldDir HeldDir::make_dir(std::string_view name_view) const {
  const std::string name(name_view);
  const fs::path path = path_ / name;
  check_plain(name, path);
  if (::mkdirat(fd_.get(), name.c_str(), 0777) != 0) {
    if (errno == EEXIST) {
      throw_standing(fd_.get(), name, path, errno);
    }
    throw_os_error(errno, "cannot create", path);
  }
  // Between mkdirat and the open a process can put anything at the name: only a directory of
  // this user on this file system, reached without a link, is taken as the one just made.
  Fd made = open_made_directory(fd_.get(), name);
  if (!made.valid()) {
    throw_standing(fd_.get(), name, path, errno);
  }
  struct stat parent {};
  struct stat info {};
  if (::fstat(fd_.get(), &parent) != 0 || ::fstat(made.get(), &info) != 0) {
    throw_os_error(errno, "cannot create", path);
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || info.st_dev != parent.st_dev) {
    throw std::runtime_error(
        fmt::format("cannot create {}: another directory took its place", path.string()));
  }
  return HeldDir(std::move(made), path);
}

WrittenFile HeldDir::write_new_file(std::string_view name_view, std::string_view bytes) const {
  const std::string name(name_view);
  const fs::path path = path_ / name;
  check_plain(name, path);
  // O_EXCL with O_CREAT never opens an entry that is there, a link (dangling or not), a FIFO or
  // a hard link to a file elsewhere included; O_NONBLOCK is for a file system that would wait.
  Fd fd(::openat(fd_.get(), name.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    if (errno == EEXIST) {
      throw_standing(fd_.get(), name, path, errno);
    }
    throw_os_error(errno, "cannot create", path);
  }
  write_all(fd.get(), bytes, path);
  // Every close of a descriptor reports what the file system left undone (a full disk on NFS),
  // so the one written through is closed and checked while a second one stays open.
  Fd kept(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!kept.valid()) {
    throw_os_error(errno, "cannot write", path);
  }
  if (const int error = fd.close(); error != 0) {
    throw_os_error(error, "cannot close", path);
  }
  return WrittenFile(std::move(kept), path);
}

void set_modified_through_write_handle(const WrittenFile& file,
                                       std::chrono::system_clock::time_point when) {
  const auto since_epoch = when.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())},
  };
  (void)::futimens(file.fd(), times);
}

}  // namespace suite
