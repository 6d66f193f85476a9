// The spool reader: only regular files with one name, opened in the held directory by SQLite,
// read within a time, byte and row budget.
#include "spool.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include "confined_sqlite.hpp"
#include "sqlite_handles.hpp"
#include "text.hpp"

namespace suite {

namespace fs = std::filesystem;

namespace {

// The CLI under test wrote the spool, so one read of it is bounded: a view over an endless query,
// rows of hundreds of megabytes or millions of rows end the list early instead of hanging or
// exhausting the suite. Each body kept costs a string besides its bytes, so the count of bodies
// is capped as well as their bytes.
constexpr std::chrono::seconds spool_read_budget{10};
constexpr std::size_t spool_bytes_cap = std::size_t{64} << 20;
constexpr std::size_t spool_bodies_cap = 1'000'000;

// Why the entry may not be a file of the spool: each must be a regular file with a single name,
// since SQLite writes beside a database even when it only reads one (the -shm index, a
// rolled-back journal), and a second name could be a file outside the held directory. `subject` is
// the spool's path, which a reason about the spool itself leaves out.
std::optional<std::string> unusable_spool_file(const Status& status, const fs::path& shown,
                                               const fs::path& subject) {
  if (status.refusal) {
    return status.refusal->reason_for(subject);
  }
  const struct stat& info = *status.info;
  const std::string at = shown == subject ? std::string() : shown.string() + ": ";
  if (S_ISDIR(info.st_mode)) {
    return at + "is a directory";
  }
  if (S_ISFIFO(info.st_mode)) {
    return at + "is a FIFO";
  }
  if (!S_ISREG(info.st_mode)) {
    return at + "is not a regular file";
  }
  if (info.st_nlink != 1) {
    return fmt::format("{}has {} names (hard links)", at, info.st_nlink);
  }
  return std::nullopt;
}

// The spool and the files beside it that SQLite may open: the spool must be usable, each of the
// others absent or usable.
std::optional<std::string> unusable_spool_files(int dir, const fs::path& spool,
                                                const std::string& name) {
  if (auto why = unusable_spool_file(status_in(dir, spool, name), spool, spool)) {
    return why;
  }
  for (const std::string_view suffix : {"-wal", "-shm", "-journal"}) {
    const fs::path shown = spool.string() + std::string(suffix);
    const Status status = status_in(dir, shown, name + std::string(suffix));
    if (status.refusal && status.refusal->is_absent) {
      continue;
    }
    if (auto why = unusable_spool_file(status, shown, spool)) {
      return why;
    }
  }
  return std::nullopt;
}

// SQLite's progress callback: a non-zero result interrupts the statement.
int past_deadline(void* deadline) {
  const auto& end = *static_cast<const std::chrono::steady_clock::time_point*>(deadline);
  return std::chrono::steady_clock::now() > end ? 1 : 0;
}

std::string sqlite_reason(sqlite3* db) {
  return fmt::format("SQLite: {}", db == nullptr ? "out of memory" : sqlite3_errmsg(db));
}

}  // namespace

SpoolReading read_spool(const Below& base, const fs::path& relative) {
  static constexpr std::string_view select_undelivered =
      "SELECT body FROM messages WHERE delivered = 0 ORDER BY id ASC";
  SpoolReading reading;
  const fs::path spool = base.shown / relative;
  const std::string name = relative.filename().string();
  // The spool's directory is reached from the held one without following a link, and the spool
  // is opened in it: a spool elsewhere, or a journal or WAL beside one, is never opened, made or
  // rolled back. A FIFO would block SQLite's first read, so only a regular file is opened.
  const Opened dir = open_below(base, relative.parent_path(), O_RDONLY | O_DIRECTORY);
  if (!dir.fd) {
    reading.not_read = dir.refusal->reason_for(spool);
    return reading;
  }
  if (auto why = unusable_spool_files(dir.fd.get(), spool, name)) {
    reading.not_read = std::move(*why);
    return reading;
  }

  SqliteConnection db;
  const int open_rc = open_in_directory(
      dir.fd.get(), name,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, db);
  if (open_rc != SQLITE_OK) {
    reading.not_read = sqlite_reason(db.get());
    return reading;
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), 5000);
  sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH, static_cast<int>(spool_bytes_cap));
  auto deadline = std::chrono::steady_clock::now() + spool_read_budget;
  sqlite3_progress_handler(db.get(), 1000, past_deadline, &deadline);

  sqlite3_stmt* raw_statement = nullptr;
  const int prepare_rc =
      sqlite3_prepare_v2(db.get(), select_undelivered.data(),
                         static_cast<int>(select_undelivered.size()), &raw_statement, nullptr);
  const SqliteStatement statement(raw_statement);
  if (prepare_rc != SQLITE_OK || !statement) {
    reading.not_read = sqlite_reason(db.get());
    return reading;
  }
  // A step that fails part way (also on the time budget or the length limit) ends the list with
  // the rows already read; so does reaching the byte cap or the cap on the number of bodies.
  std::size_t kept_bytes = 0;
  std::size_t rows = 0;
  int step_rc = SQLITE_ROW;
  while ((step_rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    ++rows;
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_TEXT) {
      continue;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 0));
    const std::string_view body =
        text == nullptr ? std::string_view() : std::string_view(text, size);
    if (!is_valid_utf8(body)) {
      continue;
    }
    kept_bytes += body.size();
    if (kept_bytes > spool_bytes_cap) {
      reading.cut_short = fmt::format("the bodies came to more than {} bytes", spool_bytes_cap);
      return reading;
    }
    if (reading.bodies.size() == spool_bodies_cap) {
      reading.cut_short = fmt::format("the bodies numbered more than {}", spool_bodies_cap);
      return reading;
    }
    reading.bodies.emplace_back(body);
  }
  if (step_rc != SQLITE_DONE) {
    std::string why = std::chrono::steady_clock::now() > deadline
                          ? fmt::format("the read took longer than {} s", spool_read_budget.count())
                          : sqlite_reason(db.get());
    (rows == 0 ? reading.not_read : reading.cut_short) = std::move(why);
  }
  return reading;
}

}  // namespace suite
