// RAII wrappers over the SQLite C API; every result code is checked.
#include "store/sqlite.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <climits>
#include <utility>

namespace reference::store {

namespace {

// Wraps SQLite handles in owning objects and turns failing result codes into SqliteError. A
// Database opens the connection, a Statement is prepared on it, bound, stepped and read, and a
// Transaction brackets such work. Statement keeps a pointer to the Database object and Transaction
// a reference, so that object must stay in place and outlive both. Error text comes from the
// connection's latest failure, so it is fetched before another call can replace it.
[[noreturn]] void fail(sqlite3* db, int code, std::string_view what) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw SqliteError(fmt::format("sqlite: {}: {} (code {})", what, message, code), code);
}

int checked_length(std::string_view text) {
  // SQLite takes lengths as int and reads a negative one as "up to the NUL"; 2147483648 bytes
  // would turn into -2147483648.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    throw SqliteError("sqlite: text too long to bind", SQLITE_TOOBIG);
  }
  return static_cast<int>(text.size());
}

}  // namespace

Database::Database(const std::filesystem::path& path, OpenMode mode, int busy_timeout_ms) {
  // NOMUTEX drops SQLite's lock on the connection, so two threads must not use it at the same
  // time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == OpenMode::read_write_create) {
    flags |= SQLITE_OPEN_CREATE;
  }
  const std::string name = path.string();
  const int code = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
  if (code != SQLITE_OK) {
    // On most failures SQLite still hands back a handle that carries the message.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    // The destructor does not run when a constructor throws, so the handle is closed here, after
    // its message has been copied.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw SqliteError(fmt::format("sqlite: cannot open {}: {} (code {})", name, message, code),
                      code);
  }
  check(sqlite3_extended_result_codes(db_, 1), "enabling extended result codes");
  check(sqlite3_busy_timeout(db_, busy_timeout_ms), "setting the busy timeout");
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// Closing null does nothing, which covers a moved-from object. With statements still unfinalized,
// close_v2 puts off the real close until they are gone.
Database::~Database() {
  sqlite3_close_v2(db_);
}

void Database::execute(std::string_view sql, std::string_view what) {
  // sqlite3_exec needs NUL-terminated text, which a string_view does not promise. It runs all
  // statements in the text, so a whole schema fits in one call.
  const std::string text(sql);
  char* message = nullptr;
  const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    std::string detail = message != nullptr ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    throw SqliteError(fmt::format("sqlite: {}: {} (code {})", what, detail, code), code);
  }
}

std::int64_t Database::changes() const noexcept {
  return sqlite3_changes64(db_);
}

std::int64_t Database::last_insert_rowid() const noexcept {
  return sqlite3_last_insert_rowid(db_);
}

void Database::check(int code, std::string_view what) const {
  if (code != SQLITE_OK) {
    fail(db_, code, what);
  }
}

Statement::Statement(Database& db, std::string_view sql) : db_(&db) {
  const char* tail = nullptr;
  db.check(sqlite3_prepare_v2(db.handle(), sql.data(), checked_length(sql), &stmt_, &tail),
           fmt::format("preparing {:?}", sql));
  // Empty or comment-only SQL prepares with SQLITE_OK but yields a null statement.
  if (stmt_ == nullptr) {
    throw SqliteError(fmt::format("sqlite: {:?} holds no statement", sql), SQLITE_MISUSE);
  }
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

// Bind before the first step(): SQLite refuses bindings on a statement that has been stepped and
// not reset, and this class has no reset.
Statement& Statement::bind(int index, std::string_view text) {
  db_->check(sqlite3_bind_text(stmt_, index, text.data(), checked_length(text), SQLITE_TRANSIENT),
             fmt::format("binding text parameter {}", index));
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  db_->check(sqlite3_bind_int64(stmt_, index, value),
             fmt::format("binding integer parameter {}", index));
  return *this;
}

bool Statement::step() {
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) {
    return true;
  }
  // An INSERT ends here on its first step, so callers may ignore the result; failures throw below.
  if (code == SQLITE_DONE) {
    return false;
  }
  fail(db_->handle(), code, fmt::format("running {:?}", sqlite3_sql(stmt_)));
}

std::string Statement::column_text(int index) const {
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  if (text == nullptr) {
    return {};
  }
  // The size is asked for after the text, since fetching the text may convert the value and change
  // its byte count. Using it keeps embedded NULs.
  const int size = sqlite3_column_bytes(stmt_, index);
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

std::int64_t Statement::column_int64(int index) const {
  return sqlite3_column_int64(stmt_, index);
}

Transaction::Transaction(Database& db) : db_(db) {
  // IMMEDIATE takes the write lock up front, so waiting for another writer happens here, within
  // the busy timeout, and what is then read cannot be changed by others before the commit.
  db_.execute("BEGIN IMMEDIATE", "starting a transaction");
}

Transaction::~Transaction() {
  if (open_) {
    // Nothing useful can be done if the rollback itself fails; SQLite rolls back on close anyway.
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::commit() {
  db_.execute("COMMIT", "committing a transaction");
  // Reached only when COMMIT succeeded; otherwise the flag stays set.
  open_ = false;
}

}  // namespace reference::store
