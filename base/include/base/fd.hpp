// A move-only owner of a file descriptor.
#pragma once

#include <utility>

namespace base {

/// Owns one file descriptor and closes it when destroyed. -1 means "none".
class Fd {
 public:
  Fd() noexcept = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }

  /// Gives up ownership without closing; the owner is empty afterwards.
  int release() noexcept { return std::exchange(fd_, -1); }

  /// Closes the descriptor now and gives the error of close() (0 when none, or when there was
  /// no descriptor): a write to a file may fail only there. Never retried on EINTR: Linux has
  /// released the descriptor by then, and a retry could close one another thread just opened.
  int close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace base
