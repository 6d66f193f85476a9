// Reading the undelivered bodies of a spool database that the CLI under test wrote, from a held
// directory and within a time, byte and row budget.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "below.hpp"

namespace suite {

/// One read of a spool: the bodies of its undelivered messages, oldest first, and why the spool
/// was not read (`not_read`) or was read only in part (`cut_short`); both are empty when it was
/// read whole.
struct SpoolReading {
  std::vector<std::string> bodies;
  std::string not_read;
  std::string cut_short;
};

/// Reads the spool database at `relative` below `base`, going down from the held directory and
/// never following a link, so that a spool (or a journal, WAL or index beside it) outside it
/// counts as absent and is never opened. A body that is not valid UTF-8 text is skipped. The read
/// ends after 10 seconds, 64 MiB of bodies or a million bodies, keeping what it has read. Never
/// fails.
SpoolReading read_spool(const Below& base, const std::filesystem::path& relative);

}  // namespace suite
