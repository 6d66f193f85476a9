// An SQLite VFS over descriptors that are only ever read: every write, truncation and deletion
// lands in private memory, so that SQLite can roll a hot journal back or replay a WAL without
// touching a file on disk, and no name is ever opened.
#pragma once

#include <string>

namespace spool_reader {

/// A file the VFS knows by name: the read-only descriptor it stands on (-1 for none, which is a
/// file that does not exist until SQLite creates it in memory).
struct BackedFile {
  std::string name;
  int fd = -1;
};

/// Registers the VFS under `vfs_name` (not as the default). Returns false when SQLite would not
/// register it. Call once, before opening a connection.
bool register_overlay_vfs(const char* vfs_name);

/// Makes the VFS serve `files` from now on, in place of those it served before, with all that was
/// written to them dropped; any other name, and every file SQLite makes without a name, lives in
/// memory only. Memory for written bytes comes from sqlite3_malloc, so the heap limit bounds it.
/// Call only while no connection of the VFS is open; the descriptors must stay open until the
/// next call.
void serve_files(const BackedFile* files, int count);

}  // namespace spool_reader
