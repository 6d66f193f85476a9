// Directory streams made from descriptors, which they then own.
#include "base/dir_stream.hpp"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace base {

DirStream stream_of(Fd fd) {
  if (!fd.valid()) {
    return nullptr;
  }
  DirStream stream(::fdopendir(fd.get()));
  if (stream) {
    (void)fd.release();
  } else {
    const int error = errno;
    fd.close();
    errno = error;
  }
  return stream;
}

DirStream own_stream_of(int dir) {
  return stream_of(Fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

}  // namespace base
