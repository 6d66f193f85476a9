// SQLite databases opened in a held directory, so that neither the database nor its journal, WAL
// or index can be a file anywhere else.
#pragma once

#include <string>

#include "sqlite_handles.hpp"

namespace suite {

/// Opens the database `name` in the open directory `dir` with `flags` (plus SQLITE_OPEN_NOFOLLOW)
/// and gives SQLite's result code; `db` gets the connection, also a failed one, so that its error
/// can be read. SQLite's default VFS turns a database's path into the path of its directory as
/// it stands now and opens every file by that text, which another process may point elsewhere.
/// Here the database is named /proc/self/fd/<dir>/<name> and kept under that name, so that the
/// kernel finds the held directory itself for the database and for each file SQLite makes
/// beside it ("-journal", "-wal", "-shm"); the last name is never followed if it is a link. `dir`
/// must stay open while the connection lives.
int open_in_directory(int dir, const std::string& name, int flags, SqliteConnection& db);

}  // namespace suite
