// Reading an untrusted spool: SQLite's defences for a database someone else wrote, a small page
// cache, limits on every size the schema could blow up, and a heap limit for the rest.
#include "read_bodies.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <string_view>

#include <fmt/format.h>
#include <sqlite3.h>
#include <utf8.h>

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

// The most of an SQLite message that a reason shows, in bytes of the message.
constexpr std::size_t message_shown = 1024;

// `message` as one line of UTF-8 text: its first message_shown bytes (cut back to the start of a
// character), each invalid sequence as U+FFFD and each control character as \xNN, then a count of
// the bytes left out. SQLite's messages quote names from the schema, which the CLI wrote: as long
// as a value may be, with line ends and escape sequences in them. The suite puts the reason on a
// line of its report, which such a name could otherwise flood or add lines to.
std::string one_line(std::string_view message) {
  std::size_t kept = std::min(message.size(), message_shown);
  // A character is at most four bytes: stepping back over three continuation bytes at most
  // keeps a long run of stray ones from cutting the head away.
  while (kept < message.size() && kept + 3 > message_shown &&
         (static_cast<unsigned char>(message[kept]) & 0xc0U) == 0x80U) {
    --kept;
  }
  const std::string_view head = message.substr(0, kept);
  std::string valid;
  utf8::replace_invalid(head.begin(), head.end(), std::back_inserter(valid));
  std::string line;
  for (const char c : valid) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      fmt::format_to(std::back_inserter(line), "\\x{:02x}", byte);
    } else {
      line += c;
    }
  }
  if (kept < message.size()) {
    fmt::format_to(std::back_inserter(line), " [\u2026 {} bytes not shown \u2026]",
                   message.size() - kept);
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

}  // namespace

bool read_bodies(const char* name, const char* vfs, std::size_t bytes_cap, std::size_t bodies_cap,
                 int out) {
  static constexpr std::string_view select_undelivered =
      "SELECT body FROM messages WHERE delivered = 0 ORDER BY id ASC";
  AnswerOut answer_out(out);
  const auto finish = [&answer_out](char tag, const std::string& why) {
    answer_out.add(tag, why);
    answer_out.add(answer::end, {});
    answer_out.flush();
    return answer_out.ok();
  };

  sqlite3_hard_heap_limit64(heap_limit);
  suite::SqliteConnection db;
  sqlite3* raw_db = nullptr;
  int rc = sqlite3_open_v2(name, &raw_db, SQLITE_OPEN_READWRITE, vfs);
  db.reset(raw_db);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db.get(), 1);
    // A writer of the CLI's that still holds its lock gets as long as it would with SQLite.
    sqlite3_busy_timeout(db.get(), 5000);
    limit_sizes(db.get(), bytes_cap);
    rc = harden(db.get());
  }
  if (rc != SQLITE_OK) {
    return finish(answer::not_read, sqlite_reason(db.get(), rc));
  }
  sqlite3_progress_handler(db.get(), 1000, flush_pending, &answer_out);

  sqlite3_stmt* raw_statement = nullptr;
  rc = sqlite3_prepare_v2(db.get(), select_undelivered.data(),
                          static_cast<int>(select_undelivered.size()), &raw_statement, nullptr);
  const suite::SqliteStatement statement(raw_statement);
  if (rc != SQLITE_OK || !statement) {
    return finish(answer::not_read, sqlite_reason(db.get(), rc));
  }
  // A step that fails part way (also on the length limit) ends the list with the rows already
  // read; so does reaching the byte cap or the cap on the number of bodies.
  std::size_t kept_bytes = 0;
  std::size_t kept = 0;
  std::size_t rows = 0;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    ++rows;
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_TEXT) {
      continue;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 0));
    const std::string_view body =
        text == nullptr ? std::string_view() : std::string_view(text, size);
    if (!utf8::is_valid(body.begin(), body.end())) {
      continue;
    }
    kept_bytes += body.size();
    if (kept_bytes > bytes_cap) {
      return finish(answer::cut_short,
                    fmt::format("the bodies came to more than {} bytes", bytes_cap));
    }
    if (kept == bodies_cap) {
      return finish(answer::cut_short, fmt::format("the bodies numbered more than {}", bodies_cap));
    }
    ++kept;
    answer_out.add(answer::body, body);
    if (!answer_out.ok()) {
      return false;
    }
  }
  if (rc != SQLITE_DONE) {
    return finish(rows == 0 ? answer::not_read : answer::cut_short, sqlite_reason(db.get(), rc));
  }
  answer_out.add(answer::end, {});
  answer_out.flush();
  return answer_out.ok();
}

}  // namespace spool_reader
