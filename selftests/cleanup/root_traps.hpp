// Traps for the removal that only root can set: the immutable attribute and a bind mount, each
// undone when it goes.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace cleanup_selftests {

// Sets or clears the immutable attribute of `path`, as `chattr +i` and `chattr -i` do; returns
// "" when done, else why not.
inline std::string set_immutable(const std::filesystem::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  int flags = 0;
  std::string error;
  if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = std::strerror(errno);
  } else {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
      error = std::strerror(errno);
    }
  }
  if (fd >= 0) {
    ::close(fd);
  }
  return error;
}

// Sets the immutable attribute of a file or directory for its lifetime.
class Immutable {
 public:
  explicit Immutable(std::filesystem::path path)
      : path_(std::move(path)), error_(set_immutable(path_, true)) {}
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  ~Immutable() {
    if (error_.empty()) {
      set_immutable(path_, false);
    }
  }

  /// Why it could not be set; empty when it is set.
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::string error_;
};

// Bind-mounts `from` at `at` for its lifetime.
class BindMount {
 public:
  BindMount(const std::filesystem::path& from, std::filesystem::path at) : at_(std::move(at)) {
    if (::mount(from.c_str(), at_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      error_ = std::strerror(errno);
    }
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  ~BindMount() {
    if (error_.empty()) {
      ::umount2(at_.c_str(), MNT_DETACH);
    }
  }

  /// Why it could not be mounted; empty when it is.
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path at_;
  std::string error_;
};

}  // namespace cleanup_selftests
