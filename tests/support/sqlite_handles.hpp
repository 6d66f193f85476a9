// Owning handles for SQLite connections and statements.
#pragma once

#include <memory>

#include <sqlite3.h>

namespace suite {

// Deleters through which unique_ptr releases SQLite objects; sqlite3_close_v2 puts off the close
// while statements remain, so a connection handle may go first.
struct CloseConnection {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

using SqliteConnection = std::unique_ptr<sqlite3, CloseConnection>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

}  // namespace suite
