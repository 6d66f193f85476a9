// Draining the child's stdout and stderr in one poll() loop, bounded by a deadline.
#pragma once

#include <poll.h>

#include <array>
#include <cstddef>
#include <string>

#include "deadline.hpp"
#include "fd.hpp"

namespace runner::detail {

/// What a stream yielded: the kept bytes and how many more were read and dropped.
struct StreamCapture {
  std::string data;
  std::size_t dropped = 0;
};

/// Why a pump() returned.
enum class DrainEnd {
  /// The watched descriptor polled readable.
  watched_ready,
  /// Both streams reached end of file and nothing was watched.
  streams_closed,
  /// The deadline passed first.
  deadline,
};

/// Reads both output pipes as data arrives, keeping at most `cap` bytes of each; the rest is
/// read and counted, so the writer never blocks on a full pipe.
class Drain {
 public:
  Drain(Fd out, Fd err, std::size_t cap);

  /// Reads until `watch` (a descriptor such as a pidfd; -1 for none) polls readable, until
  /// both streams have reached end of file when nothing is watched, or until `until` passes
  /// (then it reports the deadline only when a last look shows the same).
  /// Throws RunError when poll() fails.
  DrainEnd pump(const Deadline& until, int watch = -1);

  bool streams_closed() const noexcept {
    return !streams_[0].fd.valid() && !streams_[1].fd.valid();
  }

  StreamCapture take_out() noexcept { return std::move(streams_[0].capture); }
  StreamCapture take_err() noexcept { return std::move(streams_[1].capture); }

 private:
  struct Stream {
    Fd fd;
    StreamCapture capture;
  };

  /// The open streams for poll(), then the watched descriptor if there is one.
  struct PollSet {
    std::array<pollfd, 3> entries{};
    std::array<Stream*, 3> owners{};
    nfds_t streams = 0;
    nfds_t count = 0;
    bool watch_ready() const noexcept { return count > streams && entries[streams].revents != 0; }
  };
  PollSet poll_set(int watch);

  /// Reads what the pipe holds now; closes it at end of file or on a read error.
  void read_available(Stream& stream);
  /// Once the deadline has passed: looks once more at the streams and `watch` without waiting,
  /// and reads each stream whose writers have all gone to its end. The suite may have been
  /// stopped (SIGSTOP) past the deadline while the program ended, so that the poll that woke it
  /// did not see the end; a run that ended is not one that reached its limit.
  DrainEnd last_look(int watch);

  std::array<Stream, 2> streams_;
  std::size_t cap_;
};

}  // namespace runner::detail
