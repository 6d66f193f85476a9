// Making close-on-exec pipes.
#include "fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os_error.hpp"

namespace runner::detail {

namespace {

// Moves a descriptor that landed on a standard stream number to 3 or above.
Fd above_standard_streams(Fd fd) {
  if (fd.get() > 2) {
    return fd;
  }
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) {
    throw_os_error("cannot make a pipe", errno);
  }
  return Fd(moved);
}

}  // namespace

Pipe make_pipe() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw_os_error("cannot make a pipe", errno);
  }
  Pipe pipe{Fd(ends[0]), Fd(ends[1])};
  pipe.read = above_standard_streams(std::move(pipe.read));
  pipe.write = above_standard_streams(std::move(pipe.write));
  return pipe;
}

}  // namespace runner::detail
