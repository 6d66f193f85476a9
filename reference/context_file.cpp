// Atomic replacement of a file.
#include "context_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os_error.hpp"
#include "unique_fd.hpp"

namespace reference {

namespace {

// Replaces a file by filling a temporary sibling and renaming it over the target. The order in
// write_file_atomically matters: write, flush, close, rename, then flush the directory. A failing
// step throws through fail, and the destructor of TemporaryFile unlinks a file that was not
// renamed.
[[noreturn]] void fail(std::string_view what, const std::filesystem::path& path) {
  throw_errno("cannot {} {}", what, path.string());
}

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail("write", path);
    }
    // write may take fewer bytes than asked: if 4096 of 10000 went out, the loop goes on with the
    // other 5904.
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target) {
    // Staying in the target's directory keeps the rename within one file system. mkostemp replaces
    // the X characters in this buffer, so path_ is set only after it succeeds.
    std::string name =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd_) {
      fail("create a temporary file for", target);
    }
    path_ = name;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) {
      ::unlink(path_.c_str());
    }
  }

  int fd() const noexcept { return fd_.get(); }
  const std::filesystem::path& path() const noexcept { return path_; }

  void close() {
    // close can report a delayed write error, so its result is checked before the rename.
    if (::close(fd_.release()) != 0) {
      fail("close", path_);
    }
  }

  void rename_to(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      fail("rename the temporary file onto", target);
    }
    // An empty path tells the destructor that there is nothing left to unlink.
    path_.clear();
  }

 private:
  UniqueFd fd_;
  std::filesystem::path path_;
};

void sync_directory(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) {
    fail("flush the directory", dir);
  }
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  TemporaryFile temporary(target);
  write_all(temporary.fd(), bytes, temporary.path());
  if (::fsync(temporary.fd()) != 0) {
    fail("flush", temporary.path());
  }
  temporary.close();
  temporary.rename_to(target);
  // A bare file name has an empty parent path, which open would reject.
  sync_directory(target.parent_path().empty() ? "." : target.parent_path());
}

}  // namespace reference
