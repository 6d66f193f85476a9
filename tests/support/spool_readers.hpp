// The spool readers of this process: one per read under way at a time, each started at the first
// read that finds none idle and kept for the reads after it.
#pragma once

#include <chrono>
#include <cstddef>

#include "spool_reader_process.hpp"

namespace suite {

/// Runs one read on an idle reader, or on one started for it (see SpoolReaderProcess::read). A
/// reader whose answer was whole is kept for a later read, unless the read made it grow past
/// what a spool read needs (memory it freed is not all given back to the system); any other is
/// ended. Throws std::runtime_error saying why, when no reader could be started.
ReaderOutcome read_on_a_reader(const SpoolHandover& handover,
                               std::chrono::steady_clock::time_point deadline,
                               std::size_t answer_cap, const RecordSink& take);

/// Ends and reaps the idle readers now; call it at the end of the run, before the clean-up of
/// what is left, which would otherwise kill them and wait for each. A later read starts anew.
void end_spool_readers();

}  // namespace suite
