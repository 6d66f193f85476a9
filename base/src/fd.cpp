// Closing an owned descriptor.
#include "base/fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace base {

int Fd::close() noexcept {
  if (fd_ < 0) {
    return 0;
  }
  return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

}  // namespace base
