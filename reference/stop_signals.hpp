// SIGINT and SIGTERM as readable events, so that the listener can end cleanly on them.
#pragma once

#include <signal.h>

#include "unique_fd.hpp"

namespace reference {

/// While it lives, SIGINT and SIGTERM are blocked for the process and queued on a signalfd
/// instead; the previous signal mask comes back when it ends, and a signal still pending then
/// takes its usual effect. zandle is single-threaded, so blocking in the calling thread covers
/// the process.
class StopSignals {
 public:
  /// Throws std::system_error.
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

  /// Polls readable when a stop signal is pending.
  int fd() const noexcept { return fd_.get(); }
  /// Takes one pending stop signal and returns its number; 0 when none is pending.
  int take() const;

 private:
  sigset_t previous_{};
  UniqueFd fd_;
};

}  // namespace reference
