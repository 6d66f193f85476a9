// RAII wrappers over the SQLite C API: one connection, one prepared statement, one transaction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace reference::store {

/// A failed SQLite call. The text names what was being done and carries sqlite3_errmsg.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  /// The extended result code of the failed call.
  int code() const noexcept { return code_; }

 private:
  int code_;
};

/// How a connection opens its file.
enum class OpenMode {
  read_write,         ///< the file must exist
  read_write_create,  ///< the file is created when missing
};

/// One connection, closed with sqlite3_close_v2 when it ends. Move-only.
class Database {
 public:
  /// Opens `path` with extended result codes and the given busy timeout. Throws SqliteError.
  Database(const std::filesystem::path& path, OpenMode mode, int busy_timeout_ms);
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  /// Runs SQL text that takes no parameters and yields no rows we need (schema, pragmas,
  /// transaction control). Throws SqliteError naming `what`.
  void execute(std::string_view sql, std::string_view what);
  /// Rows changed by the last INSERT, UPDATE or DELETE on this connection.
  std::int64_t changes() const noexcept;
  /// Row id of the last successful INSERT on this connection.
  std::int64_t last_insert_rowid() const noexcept;
  /// Throws SqliteError for `code` unless it is SQLITE_OK; used by Statement.
  void check(int code, std::string_view what) const;

  sqlite3* handle() const noexcept { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

/// One prepared statement, finalized when it ends. Parameters are bound, never spliced. Move-only.
class Statement {
 public:
  /// Prepares exactly one statement. Throws SqliteError.
  Statement(Database& db, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  /// Binds parameter `index` (1-based). Text is copied by SQLite. Throws SqliteError.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  /// Steps once: true when a row is ready, false when the statement is done. Throws SqliteError.
  bool step();
  /// Column `index` (0-based) of the current row; a NULL reads as "" or 0.
  std::string column_text(int index) const;
  std::int64_t column_int64(int index) const;

 private:
  Database* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

/// BEGIN IMMEDIATE on construction; ROLLBACK when it ends without commit().
class Transaction {
 public:
  explicit Transaction(Database& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  /// Commits. Throws SqliteError; the destructor then rolls back.
  void commit();

 private:
  Database& db_;
  bool open_ = true;
};

}  // namespace reference::store
