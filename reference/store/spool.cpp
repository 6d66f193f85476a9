// Schema and queries of an inbox's spool.
#include "store/spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>

#include "os_error.hpp"

namespace reference::store {

namespace {

// Opens an inbox's SQLite file and turns drop writes into messages, each write at most once. The
// constructor settles the file first, then WAL mode, then the schema, so add_drop_event() can rely
// on both tables being there. That method looks the write up in seen_drops and, if it is new,
// inserts a message and a record pointing at it within one transaction. All of it runs over the
// single connection in db_.
constexpr int busy_timeout_ms = 5000;

// `seen_drops` remembers each drop write that became a message, so that a restarted listener
// does not add the same write twice.
constexpr std::string_view schema_sql = R"sql(
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  body TEXT NOT NULL,
  delivered INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE TABLE IF NOT EXISTS seen_drops (
  path TEXT NOT NULL,
  mtime_sec INTEGER NOT NULL,
  mtime_nsec INTEGER NOT NULL,
  size INTEGER NOT NULL,
  message_id INTEGER NOT NULL REFERENCES messages(id),
  PRIMARY KEY (path, mtime_sec, mtime_nsec, size)
);
)sql";

// The database file is made private before SQLite sees it; its -wal and -shm files inherit
// the file's permissions. An empty file is a valid empty database.
void create_private_file(const std::filesystem::path& path) {
  // O_EXCL makes creation atomic: if another process made the file after the existence check, this
  // fails with EEXIST and that file is used as it is.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) {
      return;
    }
    throw_errno("cannot create spool {}", path.string());
  }
  ::close(fd);
}

void enable_wal(Database& db) {
  constexpr std::string_view sql = "PRAGMA journal_mode = WAL";
  Statement pragma(db, sql);
  if (!pragma.step() || pragma.column_text(0) != "wal") {
    throw SqliteError("sqlite: the spool cannot be switched to WAL mode", 0);
  }
}

Database open_spool(const std::filesystem::path& path, SpoolCreation creation) {
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  if (!exists && creation == SpoolCreation::must_exist) {
    throw std::runtime_error(
        fmt::format("no spool at {}; run the listener with --setup to create it", path.string()));
  }
  if (!exists) {
    create_private_file(path);
  }
  // Opened without the create flag, so SQLite never makes the file itself with wider permissions.
  return Database(path, OpenMode::read_write, busy_timeout_ms);
}

}  // namespace

Spool::Spool(const std::filesystem::path& path, SpoolCreation creation)
    : db_(open_spool(path, creation)) {
  enable_wal(db_);
  db_.execute(schema_sql, "creating the spool schema");
}

std::optional<std::int64_t> Spool::add_drop_event(const DropWrite& write, std::string_view body) {
  Transaction transaction(db_);

  constexpr std::string_view seen_sql =
      "SELECT message_id FROM seen_drops"
      " WHERE path = ?1 AND mtime_sec = ?2 AND mtime_nsec = ?3 AND size = ?4";
  Statement seen(db_, seen_sql);
  seen.bind(1, write.path).bind(2, write.mtime_sec).bind(3, write.mtime_nsec).bind(4, write.size);
  // A repeat leaves here with nothing written; `seen` is finalized before the transaction rolls
  // back. In a new spool, a write with size 12 returns id 1, the same write again returns nothing,
  // and the same path and mtime with size 13 returns id 2.
  if (seen.step()) {
    return std::nullopt;
  }

  constexpr std::string_view message_sql = "INSERT INTO messages (body) VALUES (?1)";
  Statement message(db_, message_sql);
  message.bind(1, body);
  message.step();
  // Must be read before the next insert, because seen_drops has row ids too and would replace this
  // value.
  const std::int64_t id = db_.last_insert_rowid();

  constexpr std::string_view record_sql =
      "INSERT INTO seen_drops (path, mtime_sec, mtime_nsec, size, message_id)"
      " VALUES (?1, ?2, ?3, ?4, ?5)";
  Statement record(db_, record_sql);
  record.bind(1, write.path)
      .bind(2, write.mtime_sec)
      .bind(3, write.mtime_nsec)
      .bind(4, write.size)
      .bind(5, id);
  record.step();

  transaction.commit();
  return id;
}

}  // namespace reference::store
