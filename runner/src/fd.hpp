// The runner's descriptors: the shared owner, and a close-on-exec pipe made of two of them.
#pragma once

#include "base/fd.hpp"

namespace runner::detail {

using base::Fd;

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
