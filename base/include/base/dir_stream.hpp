// Directory streams over owned descriptors.
#pragma once

#include <dirent.h>

#include <memory>

#include "base/fd.hpp"

namespace base {

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
/// An open directory stream, closed (with its descriptor) when it goes away.
using DirStream = std::unique_ptr<DIR, DirCloser>;

/// A stream over the directory open as `fd`, which then owns the descriptor; null when `fd`
/// holds none or no stream could be made (errno tells why; the descriptor is closed then).
DirStream stream_of(Fd fd);

/// A stream over the directory open as `dir`, from a descriptor of its own, so that reading it
/// leaves the offset of `dir` alone; null when none could be made.
DirStream own_stream_of(int dir);

}  // namespace base
