// Reading the undelivered bodies of a spool database that the CLI under test wrote, from a held
// directory, in a reader process of its own, within a time, memory, byte and row budget.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "below.hpp"
#include "spool_answer.hpp"

namespace suite {

/// One read of a spool: the bodies of its undelivered messages, oldest first, and why the spool
/// was not read (`not_read`) or was read only in part (`cut_short`); both are empty when it was
/// read whole.
struct SpoolReading {
  std::vector<std::string> bodies;
  std::string not_read;
  std::string cut_short;
  /// The rows read and skipped because their body is not valid UTF-8 text.
  spool_answer::SkippedRows skipped;
  /// The reader process's peak resident set size during the read in KiB, when the kernel told it
  /// (for a read of a millisecond or more: a quicker one cannot have grown it much).
  std::optional<long> reader_peak_rss_kib;
};

/// Reads the spool database at `relative` below `base`. The database, its "-wal" and its
/// "-journal" are each opened once, read-only, from the held directory (links followed only
/// while they stay below it), and used only when each is a regular file with a single name;
/// the "-shm" is never opened. A reader process (the program fdi_spool_reader beside this one,
/// see support/spool_readers.hpp) is handed those descriptors and reads what they hold, with
/// every write SQLite makes (a hot journal rolled back, a WAL replayed) kept in its own memory, so
/// that nothing on disk is written, whatever runs at the same time. A body that is not valid UTF-8
/// text is skipped, and counted in `skipped`. The read ends after 10 seconds (the reader is killed
/// there), 64 MiB of bodies or a million bodies, keeping what it has read, and when SQLite needs
/// more memory than the reader's heap limit. Never fails.
SpoolReading read_spool(const Below& base, const std::filesystem::path& relative);

/// The skipped rows by kind, those of none left out: "1 BLOB, 2 NULL, 1 TEXT not valid UTF-8".
std::string describe(const spool_answer::SkippedRows& rows);

}  // namespace suite
