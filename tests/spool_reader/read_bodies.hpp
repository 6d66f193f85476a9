// The query of the undelivered bodies on a connection opened for an untrusted database, within
// memory limits, its answer written as it goes.
#pragma once

#include <cstddef>
#include <string>

namespace spool_reader {

/// The heap SQLite may use in this process, also for what the overlay VFS holds.
inline constexpr long long heap_limit = 176LL << 20;

/// Opens the database `name` with the VFS `vfs`, applies the limits for an untrusted database and
/// writes the answer (see support/spool_answer.hpp) to descriptor `out`: the valid UTF-8 text
/// bodies of the undelivered messages, oldest first, at most `bytes_cap` bytes and `bodies_cap`
/// bodies of them, then how the read ended. Gives false when the answer could not be written.
bool read_bodies(const char* name, const char* vfs, std::size_t bytes_cap, std::size_t bodies_cap,
                 int out);

}  // namespace spool_reader
