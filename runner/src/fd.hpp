// Move-only owner of a file descriptor, and a close-on-exec pipe made of two of them.
#pragma once

#include <utility>

namespace runner::detail {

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
  /// Closes the descriptor now; a no-op when there is none. Never retried on EINTR: Linux has
  /// released the descriptor by then, and a retry could close one another thread just opened.
  void close() noexcept;

 private:
  int fd_ = -1;
};

/// Both ends of a pipe, each close-on-exec.
struct Pipe {
  Fd read;
  Fd write;
};

/// Makes a pipe with pipe2(O_CLOEXEC). Both ends are numbered 3 or higher, so that a process
/// started with closed standard streams cannot have a pipe end land on 0, 1 or 2, where the
/// child's own stream set-up would clash with it. Throws RunError when the pipe cannot be made.
Pipe make_pipe();

}  // namespace runner::detail
