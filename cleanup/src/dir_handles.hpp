// Owners of the descriptors and directory streams that the cleanup opens.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

namespace cleanup::detail {

/// Closes the descriptor it owns.
class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

/// A stream over the directory open as `fd`, which it then owns; null when `fd` is -1 or no
/// stream could be made (errno tells why).
inline DirStream stream_of(int fd) {
  if (fd < 0) {
    return nullptr;
  }
  DirStream stream(::fdopendir(fd));
  if (!stream) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

/// A stream over the directory open as `dir`, from a descriptor of its own, so that reading it
/// leaves the offset of `dir` alone; null when none could be made.
inline DirStream own_stream_of(int dir) {
  return stream_of(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace cleanup::detail
