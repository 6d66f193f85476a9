// Traps for the removal that only root can set: the immutable attribute, a bind mount and a FUSE
// mount that never answers, each undone when it goes.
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
#include <utility>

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

// Mounts at `at` a FUSE file system whose daemon never answers: /dev/fuse is opened and never
// read, so every request to the file system waits until the connection is aborted, which closing
// the last descriptor of it does. Returns that descriptor, or -1 with `error` set (no /dev/fuse,
// mounting not permitted).
inline int mount_unanswered_fuse(const std::filesystem::path& at, std::string& error) {
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open /dev/fuse: ") + std::strerror(errno);
    return -1;
  }
  const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0";
  if (::mount("unanswered", at.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    error = std::string("cannot mount a FUSE file system: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// A FUSE mount that never answers, for its lifetime: aborted (its descriptor closed) and then
// detached when it goes, so that nothing waits on it afterwards.
class UnansweredMount {
 public:
  explicit UnansweredMount(std::filesystem::path at)
      : at_(std::move(at)), fd_(mount_unanswered_fuse(at_, error_)) {}
  UnansweredMount(const UnansweredMount&) = delete;
  UnansweredMount& operator=(const UnansweredMount&) = delete;
  ~UnansweredMount() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::umount2(at_.c_str(), MNT_DETACH);
    }
  }

  /// Why it could not be mounted; empty when it is.
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path at_;
  std::string error_;
  int fd_ = -1;
};

}  // namespace cleanup_selftests
