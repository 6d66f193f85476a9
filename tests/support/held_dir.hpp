// Directories and files that the suite makes in a home, each made by name in a directory it holds
// open and checked on the descriptor it gets, so that nothing put in the home meanwhile (a link, a
// FIFO, another directory) is ever followed, truncated or written through.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/fd.hpp"
#include "below.hpp"

namespace suite {

/// A file this process has just created and written, still open for writing, so that its times
/// can be changed through that same descriptor and never through its name again.
class WrittenFile {
 public:
  WrittenFile(base::Fd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  const std::filesystem::path& path() const noexcept { return path_; }
  int fd() const noexcept { return fd_.get(); }

 private:
  base::Fd fd_;
  std::filesystem::path path_;
};

/// A directory that the suite made (or the home it made), held open under the path that shows it.
/// Every entry made in it is made by name relative to the descriptor. Whatever already stands at
/// the name fails the call with "cannot create <path>: <what> stands there" (std::runtime_error)
/// and is left as it is: "a symbolic link", "a directory", "a mount point", "a regular file", "a
/// regular file with 2 names (hard links)", "a FIFO", "a socket", "a character device", "a block
/// device". Other OS errors throw std::system_error naming the path. No call waits on what it
/// finds (a FIFO, a mount whose file system never answers).
class HeldDir {
 public:
  /// Holds a descriptor of its own for the directory `dir` holds.
  explicit HeldDir(const Below& dir);

  const std::filesystem::path& path() const noexcept { return path_; }
  /// The directory, for look-ups below it (below.hpp).
  Below below() const noexcept { return Below{fd_.get(), path_}; }

  /// Makes the directory `name` here and holds it: made with mkdirat, then opened from here
  /// without following a link or entering another mount, and taken only when what was opened is
  /// a directory of this user on this file system; else "cannot create <path>: <what> stands
  /// there" for what took its place.
  HeldDir make_dir(std::string_view name) const;

  /// Creates the file `name` here (O_CREAT | O_EXCL | O_NOFOLLOW, so that nothing at the name is
  /// ever opened) and writes `bytes` as its whole content. The descriptor it was written through
  /// is closed and checked, since a write that the file system could not carry out may show only
  /// there; the result holds a second one.
  WrittenFile write_new_file(std::string_view name, std::string_view bytes) const;

 private:
  HeldDir(base::Fd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  base::Fd fd_;
  std::filesystem::path path_;
};

/// Sets only the modification time of `file` to `when`, through the descriptor it was written
/// through; a failure to set it is ignored.
void set_modified_through_write_handle(const WrittenFile& file,
                                       std::chrono::system_clock::time_point when);

}  // namespace suite
