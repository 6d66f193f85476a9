// Reading the scripted CLI's invocation and the actions its modes take.
#include "run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sqlite3.h>

namespace scripted {

namespace fs = std::filesystem;

namespace {

// Turns the command line, environment and working directory into a Run, and supplies the actions
// that modes combine: output, spools, context text and abnormal ends. read_run comes first, since
// the paths of drops, spool and context file are computed from the Run's fields at each call, and
// its start time decides which drops are live. The spool writers create the inbox, then open, fill
// and close the database within one call. Their failures, like those of the file writer, are
// thrown, and main turns them into exit code 4.
std::string env_or_empty(const char* key) {
  const char* value = std::getenv(key);
  return value == nullptr ? std::string() : std::string(value);
}

std::chrono::system_clock::time_point modified_time(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // The epoch stands for a file that cannot be examined; it lies before the start, so
    // drop_is_live is false for a missing drop.
    return {};
  }
  // The nanoseconds matter when a drop is written in the second of the start: with a start at
  // 100.4 s, a drop from 100.7 s is live, but cut to 100 s it would look stale.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) +
          std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Unbuffered, so the bytes have left the process before a mode kills itself or hangs. A write may
// take only a part: after 4 of 10 bytes, the next turn sends the other 6. An error ends the loop
// quietly with the rest unsent.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Owns one SQLite connection for the length of a scope. Copying is deleted because two owners
// would close the same handle twice.
class Database {
 public:
  explicit Database(const fs::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
      throw std::runtime_error("cannot open spool " + path.string());
    }
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs the statements in turn and stops at the first that fails. The text is copied into a
  // string because SQLite needs a terminating zero, which a string_view does not promise.
  void exec(std::string_view sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // Copied before sqlite3_free releases the text, since the exception still needs it.
      const std::string message = error == nullptr ? "unknown error" : error;
      sqlite3_free(error);
      throw std::runtime_error("spool statement failed: " + message);
    }
  }

  void insert(const SpoolRow& row) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "INSERT INTO messages (id, body, delivered) VALUES (?, ?, ?)";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot prepare insert");
    }
    if (row.id) {
      sqlite3_bind_int64(statement, 1, *row.id);
    } else {
      // A NULL for an INTEGER PRIMARY KEY makes SQLite pick the id, so rows without one get 1, 2
      // and so on in a new table.
      sqlite3_bind_null(statement, 1);
    }
    if (!row.body) {
      sqlite3_bind_null(statement, 2);
    } else if (row.blob) {
      // Bound as a blob, the value stays a BLOB even in a TEXT column. SQLITE_TRANSIENT makes
      // SQLite take its own copy of the bytes.
      sqlite3_bind_blob(statement, 2, row.body->data(), static_cast<int>(row.body->size()),
                        SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_text(statement, 2, row.body->data(), static_cast<int>(row.body->size()),
                        SQLITE_TRANSIENT);
    }
    sqlite3_bind_int(statement, 3, row.delivered);
    const int rc = sqlite3_step(statement);
    // Finalized before the result is checked, so that a failed insert releases the statement too;
    // sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
      throw std::runtime_error("insert failed");
    }
  }

 private:
  sqlite3* db_ = nullptr;
};

// A table without NOT NULL on body, so that the scripted faults can store NULL and BLOB bodies.
constexpr std::string_view messages_schema =
    "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT, "
    "delivered INTEGER NOT NULL DEFAULT 0)";

}  // namespace

fs::path Run::drop(std::string_view kind) const {
  return cwd / ".claude" / fmt::format("{}-{}.md", agent, kind);
}

bool Run::has_drop(std::string_view kind) const {
  std::error_code error;
  // The error_code overload answers false where the other would throw. A directory or FIFO at the
  // path does not count as a drop either.
  return fs::is_regular_file(drop(kind), error);
}

bool Run::drop_is_live(std::string_view kind) const {
  return modified_time(drop(kind)) >= started;
}

std::string Run::drop_body(std::string_view kind) const {
  std::ifstream in(drop(kind), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path Run::spool_path() const {
  return vrk_home / "zandlery" / inbox() / "spool.db";
}

fs::path Run::context_path() const {
  return vrk_home / "sollos" / "tracked" / "agents" / agent / "live_context.md";
}

std::optional<Run> read_run(int argc, char** argv) {
  Run run;
  run.started = std::chrono::system_clock::now();
  run.args.assign(argv + 1, argv + argc);
  // Further arguments are accepted here and stay in args: "poll a1 listen extra" is still a listen
  // for agent a1.
  if (run.args.size() >= 3 && run.args[0] == "poll" && run.args[2] == "listen") {
    run.command = Command::listen;
    run.agent = run.args[1];
  } else if (run.args.size() >= 3 && run.args[0] == "live" && run.args[1] == "sollo-download") {
    run.command = Command::sollo_download;
    run.agent = run.args[2];
  } else {
    return std::nullopt;
  }
  run.cwd = fs::current_path();
  run.home = env_or_empty("HOME");
  run.vrk_home = env_or_empty("VRK_HOME");
  return run;
}

void print_out(std::string_view bytes) {
  write_all(STDOUT_FILENO, bytes);
}
void print_err(std::string_view bytes) {
  write_all(STDERR_FILENO, bytes);
}

std::string event_body(std::string_view kind, std::string_view content) {
  return fmt::format(R"(<event type="file_drop" kind="{}">{}</event>)", kind, content);
}

void write_spool(const Run& run, std::span<const SpoolRow> rows) {
  fs::create_directories(run.spool_path().parent_path());
  Database db(run.spool_path());
  // An existing messages table is kept, so rows are added to those already there; an explicit id
  // that is already taken makes the insert throw.
  db.exec(messages_schema);
  for (const SpoolRow& row : rows) {
    db.insert(row);
  }
}

void write_spool_sql(const Run& run, std::string_view schema_sql, std::string_view insert_sql) {
  fs::create_directories(run.spool_path().parent_path());
  Database db(run.spool_path());
  db.exec(schema_sql);
  if (!insert_sql.empty()) {
    db.exec(insert_sql);
  }
}

void write_spool_bytes(const Run& run, std::string_view bytes) {
  write_file_at(run.spool_path(), bytes);
}

std::string pending_section(const Run& run, std::string_view kind) {
  const std::string title = kind == "commune" ? "Commune" : "Signoff";
  // Seconds and milliseconds apart, so that every header has the same length.
  const auto written = modified_time(run.drop(kind));
  // Rounding down leaves a remainder from 0 to 999 ms: a drop written at 12:00:05.007 gives
  // 12:00:05 and 7, which the format pads to .007.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(written);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(written - seconds);
  return fmt::format("## Pending {} (written {:%Y-%m-%dT%H:%M:%S}.{:03}Z)\n\n{}\n\n", title,
                     seconds, millis.count(), run.drop_body(kind));
}

std::string pending_sections(const Run& run) {
  std::string text;
  for (const std::string_view kind : {"commune", "signoff"}) {
    if (run.has_drop(kind)) {
      text += pending_section(run, kind);
    }
  }
  return text;
}

void write_file_at(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void die_by_signal(int signal_number) {
  // An ignored signal would not end the process, so the default action is restored first. For
  // SIGKILL this changes nothing, as its action is fixed.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  // Reached only if the signal's default action does not end the process; it keeps the noreturn
  // promise.
  std::abort();
}

void hang() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

}  // namespace scripted
