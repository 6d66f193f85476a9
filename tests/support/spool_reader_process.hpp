// One spool reader process (tests/spool_reader), started beside this program and kept for read
// after read: handed the spool's descriptors over a socket, killed when a read passes its deadline.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/fd.hpp"
#include "spool_answer.hpp"
#include "spool_request.hpp"

namespace suite {

/// Takes each record of an answer as it arrives, but the end record.
using RecordSink = std::function<void(const spool_answer::Record&)>;

/// How one read on a reader ended.
struct ReaderOutcome {
  /// The answer ended with its end record; the reader is ready for the next read.
  bool whole = false;
  /// The deadline passed and the reader was killed.
  bool timed_out = false;
  /// The answer passed the cap and the reader was killed.
  bool over_cap = false;
  /// How the reader ended, when it ended (or was killed) before its answer was whole.
  std::optional<int> exit_code;
  std::optional<int> signal;
  /// The reader's peak resident set size during this read in KiB, when the kernel told it; asked
  /// for only after a read of a millisecond or more, which alone can have grown the reader much.
  std::optional<long> peak_rss_kib;
};

/// One descriptor per file of the spool (invalid for a file that is absent), with what the suite
/// checked each to be.
struct SpoolHandover {
  std::array<int, spool_request::file_count> fds{-1, -1, -1};
  spool_request::Request request;
};

class SpoolReaderProcess {
 public:
  /// Starts the reader program found in this program's directory, in a session of its own,
  /// tracked for the interrupt clean-up, from the lasting thread (so that it dies with this
  /// process, not with the calling thread). Throws std::runtime_error saying why it could not.
  static std::unique_ptr<SpoolReaderProcess> start();

  SpoolReaderProcess(const SpoolReaderProcess&) = delete;
  SpoolReaderProcess& operator=(const SpoolReaderProcess&) = delete;
  /// Kills the reader and reaps it, waiting a few seconds at most.
  ~SpoolReaderProcess();

  /// Whether the reader is waiting for a request: it has not ended and sent nothing unasked.
  bool idle() const;

  /// Hands the files over and gives `take` each record of the answer as it arrives, until its
  /// end record, until `deadline`, or until the answer passes `answer_cap` bytes; in the last two
  /// cases the reader is killed. After an outcome that is not whole the reader is of no use.
  ReaderOutcome read(const SpoolHandover& handover, std::chrono::steady_clock::time_point deadline,
                     std::size_t answer_cap, const RecordSink& take);

 private:
  SpoolReaderProcess(pid_t pid, base::Fd socket, base::Fd status);

  void kill_and_reap(ReaderOutcome* outcome) noexcept;
  std::optional<long> peak_rss_kib() const;

  pid_t pid_;
  base::Fd socket_;
  base::Fd pidfd_;
  base::Fd status_;                // its /proc status, where the peak is read
  std::unique_ptr<char[]> chunk_;  // what one receive takes
  bool reaped_ = false;
};

}  // namespace suite
