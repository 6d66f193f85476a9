// SIGINT and SIGTERM as readable events.
#include "stop_signals.hpp"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace reference {

// Blocks SIGINT and SIGTERM while the object lives and makes them readable through a signalfd.
// Blocking comes first, so a signal that arrives before the descriptor exists stays pending
// instead of ending the process.
StopSignals::StopSignals() {
  sigset_t stop{};
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  if (const int error = pthread_sigmask(SIG_BLOCK, &stop, &previous_); error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot block SIGINT and SIGTERM");
  }
  fd_.reset(::signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!fd_) {
    const int error = errno;
    // The destructor does not run when a constructor throws, so the old mask is restored here.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    throw std::system_error(error, std::generic_category(), "cannot create a signalfd");
  }
}

StopSignals::~StopSignals() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int StopSignals::take() const {
  signalfd_siginfo info{};
  for (;;) {
    const ssize_t got = ::read(fd_.get(), &info, sizeof info);
    if (got == static_cast<ssize_t>(sizeof info)) {
      return static_cast<int>(info.ssi_signo);
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // The descriptor is non-blocking, so 0 is returned at once when no signal is pending.
    return 0;
  }
}

}  // namespace reference
