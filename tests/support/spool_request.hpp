// What the suite hands the spool reader program for one read, over the socket that is the
// reader's standard input: the descriptors of the spool's files, passed as SCM_RIGHTS on one
// fixed-size message that says which files they are and what each must be.
#pragma once

#include <cstdint>

namespace suite::spool_request {

/// The files of a spool, in the order their descriptors travel: the database, its "-wal" and its
/// "-journal".
inline constexpr int file_count = 3;

/// The file the suite opened and checked, as the reader must find it on arrival.
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

/// Sent as its bytes; the reader is built with the suite, on the same machine. Bit i of `handed`
/// says that file i comes, and its descriptor follows those of the lower bits; the database always
/// comes.
struct Request {
  std::uint32_t handed = 0;
  Identity files[file_count];
};

}  // namespace suite::spool_request
