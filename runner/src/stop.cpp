// Stopping a run: a signal to its whole process group, and waiting for the leader's end.
#include "stop.hpp"

#include <poll.h>

#include <cerrno>
#include <csignal>

#include "deadline.hpp"

namespace runner::detail {

bool wait_for_end(int pidfd, std::chrono::milliseconds wait) {
  const Deadline deadline = Deadline::after(wait);
  while (true) {
    pollfd entry{pidfd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, deadline.poll_timeout());
    if (ready > 0) {
      return true;
    }
    if (ready < 0 && errno != EINTR) {
      return false;
    }
    if (deadline.passed()) {
      return false;
    }
  }
}

void signal_group(pid_t group, int signal) noexcept {
  // ESRCH: every member has ended already. Nothing else can fail for our own group.
  ::kill(-group, signal);
}

}  // namespace runner::detail
