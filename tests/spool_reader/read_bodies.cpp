// Reading an untrusted spool: SQLite's defences for a database someone else wrote, a small page
// cache, limits on every size the schema could blow up, and a heap limit for the rest.
#include "read_bodies.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/shown_text.hpp"
#include "base/utf8.hpp"
#include "support/spool_answer.hpp"
#include "support/sqlite_handles.hpp"

namespace spool_reader {

namespace answer = suite::spool_answer;

namespace {

// Bodies are collected up to this size before they are written; a bigger one goes out by itself.
constexpr std::size_t batch_size = 64 << 10;

// The answer, written as it grows: the reader may be killed at its time limit, and what it sent
// by then still counts.
class AnswerOut {
 public:
  explicit AnswerOut(int fd) : fd_(fd) {}

  bool ok() const noexcept { return ok_; }

  void add(char tag, std::string_view payload) {
    if (payload.size() >= batch_size) {
      flush();
      write_all(answer::header(tag, payload.size()));
      write_all(payload);
      return;
    }
    answer::append(pending_, tag, payload);
    if (pending_.size() >= batch_size) {
      flush();
    }
  }

  void flush() {
    write_all(pending_);
    pending_.clear();
  }

  bool has_pending() const noexcept { return !pending_.empty(); }

  /// Ends the answer with the reason `why`, under `tag`; gives whether all of it was written.
  bool finish(char tag, std::string_view why) {
    add(tag, why);
    return finish();
  }

  /// Ends an answer that was read whole.
  bool finish() {
    add(answer::end, {});
    flush();
    return ok_;
  }

 private:
  void write_all(std::string_view bytes) {
    while (ok_ && !bytes.empty()) {
      const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put <= 0) {
        ok_ = false;
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }

  int fd_;
  bool ok_ = true;
  std::string pending_;
};

// SQLite's progress callback: while a step runs long, the bodies collected so far go out.
int flush_pending(void* out) {
  auto& answer_out = *static_cast<AnswerOut*>(out);
  if (answer_out.has_pending()) {
    answer_out.flush();
  }
  return 0;
}

bool is_nomem(int rc) noexcept {
  return (rc & 0xff) == SQLITE_NOMEM;
}

// The most of an SQLite message that a reason shows, in bytes of its decoded text.
constexpr std::size_t message_shown = 1024;

// `message` as one line of UTF-8 text: each invalid sequence as U+FFFD, at most the first
// message_shown bytes of that (cut back to the start of a character) and a count of the message's
// bytes left out, then each control character as \xNN. SQLite's messages quote names from the
// schema, which the CLI wrote: as long as a value may be, with line ends and escape sequences in
// them. The suite puts the reason on a line of its report, which such a name could otherwise
// flood or add lines to.
std::string one_line(std::string_view message) {
  base::ShownText shown({message_shown, message_shown, 0});
  base::append_lossy(shown, message);
  std::string line;
  for (const char c : shown.str(" ", "")) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      fmt::format_to(std::back_inserter(line), "\\x{:02x}", byte);
    } else {
      line += c;
    }
  }
  return line;
}

std::string sqlite_reason(sqlite3* db, int rc) {
  if (is_nomem(rc)) {
    return fmt::format("the read needed more than {} bytes of memory", heap_limit);
  }
  return "SQLite: " + one_line(db == nullptr ? sqlite3_errstr(rc) : sqlite3_errmsg(db));
}

// The limits on what one statement may build, far above what a spool's query needs.
void limit_sizes(sqlite3* db, std::size_t bytes_cap) {
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(bytes_cap));
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 100'000);
  sqlite3_limit(db, SQLITE_LIMIT_COLUMN, 100);
  sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 100);
  sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 10);
  sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, 25'000);
  sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 8);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 50);
  sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 10);
  sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 10);
  sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
}

// SQLite's defences against a database crafted to harm its reader, set before anything of the
// file is read. Exclusive locking mode makes SQLite keep a WAL's index in its own memory; a small
// cache replaces whatever cache size the file's header asks for.
int harden(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return sqlite3_exec(
      db,
      "PRAGMA locking_mode = EXCLUSIVE; PRAGMA cell_size_check = ON; "
      "PRAGMA mmap_size = 0; PRAGMA cache_size = -2048; PRAGMA temp_store = MEMORY;",
      nullptr, nullptr, nullptr);
}

// Opens the database `name` through `vfs`, with every limit and defence set before anything of
// the file is read; gives SQLite's result code.
int open_hardened(const char* name, const char* vfs, std::size_t bytes_cap,
                  suite::SqliteConnection& db) {
  sqlite3* raw_db = nullptr;
  const int rc = sqlite3_open_v2(name, &raw_db, SQLITE_OPEN_READWRITE, vfs);
  db.reset(raw_db);
  if (rc != SQLITE_OK) {
    return rc;
  }
  sqlite3_extended_result_codes(db.get(), 1);
  // A writer of the CLI's that still holds its lock gets as long as it would with SQLite.
  sqlite3_busy_timeout(db.get(), 5000);
  limit_sizes(db.get(), bytes_cap);
  return harden(db.get());
}

// The body in the current row when it is text and valid UTF-8; every other row is skipped, and
// counted in `skipped` by what its body holds.
std::optional<std::string_view> text_body(sqlite3_stmt* statement, answer::SkippedRows& skipped) {
  switch (sqlite3_column_type(statement, 0)) {
    case SQLITE_TEXT:
      break;
    case SQLITE_BLOB:
      ++skipped.blob;
      return std::nullopt;
    case SQLITE_INTEGER:
      ++skipped.integer;
      return std::nullopt;
    case SQLITE_FLOAT:
      ++skipped.real;
      return std::nullopt;
    default:
      ++skipped.null;
      return std::nullopt;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, 0));
  const std::string_view body = text == nullptr ? std::string_view() : std::string_view(text, size);
  if (!base::is_valid_utf8(body)) {
    ++skipped.invalid_text;
    return std::nullopt;
  }
  return body;
}

// What one read keeps against its caps.
class Kept {
 public:
  Kept(std::size_t bytes_cap, std::size_t bodies_cap)
      : bytes_cap_(bytes_cap), bodies_cap_(bodies_cap) {}

  // Counts a body of `size` bytes; gives why the read ends instead when it would pass a cap.
  std::optional<std::string> take(std::size_t size) {
    bytes_ += size;
    if (bytes_ > bytes_cap_) {
      return fmt::format("the bodies came to more than {} bytes", bytes_cap_);
    }
    if (bodies_ == bodies_cap_) {
      return fmt::format("the bodies numbered more than {}", bodies_cap_);
    }
    ++bodies_;
    return std::nullopt;
  }

 private:
  std::size_t bytes_cap_;
  std::size_t bodies_cap_;
  std::size_t bytes_ = 0;
  std::size_t bodies_ = 0;
};

}  // namespace

bool read_bodies(const char* name, const char* vfs, std::size_t bytes_cap, std::size_t bodies_cap,
                 int out) {
  static constexpr std::string_view select_undelivered =
      "SELECT body FROM messages WHERE delivered = 0 ORDER BY id ASC";
  AnswerOut answer_out(out);
  sqlite3_hard_heap_limit64(heap_limit);
  suite::SqliteConnection db;
  int rc = open_hardened(name, vfs, bytes_cap, db);
  if (rc != SQLITE_OK) {
    return answer_out.finish(answer::not_read, sqlite_reason(db.get(), rc));
  }
  sqlite3_progress_handler(db.get(), 1000, flush_pending, &answer_out);

  sqlite3_stmt* raw_statement = nullptr;
  rc = sqlite3_prepare_v2(db.get(), select_undelivered.data(),
                          static_cast<int>(select_undelivered.size()), &raw_statement, nullptr);
  const suite::SqliteStatement statement(raw_statement);
  if (rc != SQLITE_OK || !statement) {
    return answer_out.finish(answer::not_read, sqlite_reason(db.get(), rc));
  }
  // A step that fails part way (also on the length limit) ends the list with the rows already
  // read; so does reaching the byte cap or the cap on the number of bodies.
  Kept kept(bytes_cap, bodies_cap);
  std::size_t rows = 0;
  answer::SkippedRows skipped;
  // The rows skipped so far go before how the read ended.
  const auto tell_skipped = [&answer_out, &skipped] {
    if (skipped.total() > 0) {
      answer_out.add(answer::skipped, answer::encode(skipped));
    }
  };
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    ++rows;
    const std::optional<std::string_view> body = text_body(statement.get(), skipped);
    if (!body) {
      continue;
    }
    if (std::optional<std::string> why = kept.take(body->size())) {
      tell_skipped();
      return answer_out.finish(answer::cut_short, *why);
    }
    answer_out.add(answer::body, *body);
    if (!answer_out.ok()) {
      return false;
    }
  }
  tell_skipped();
  if (rc != SQLITE_DONE) {
    return answer_out.finish(rows == 0 ? answer::not_read : answer::cut_short,
                             sqlite_reason(db.get(), rc));
  }
  return answer_out.finish();
}

}  // namespace spool_reader
