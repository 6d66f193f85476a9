// Reading the scripted CLI's invocation, and the primitives that its plans are carried out with.
#include "run.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <sqlite3.h>

#include "outside.hpp"

namespace scripted_zandle {

namespace fs = std::filesystem;

namespace {

// Reads the command line and environment into a Run, and supplies the actions that plans are built
// from: writing to the output streams, the SQLite spool and files, and ending the process. The
// paths of drops, spool and context file are worked out on each call from the Run's agent and
// directories, so read_run must have filled those first. Set-up steps that fail throw
// std::runtime_error, while writes to a descriptor just stop.
std::string env_or_empty(const char* key) {
  const char* value = std::getenv(key);
  return value == nullptr ? std::string() : std::string(value);
}

// A path that cannot be read gives the epoch, which callers see as a very old file and not as an
// error.
std::chrono::system_clock::time_point modified_time(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return {};
  }
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) +
          std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// One write may take only part of the bytes, so the rest is offered again. An error ends the loop,
// and the caller is not told.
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
// would close the same handle.
class Database {
 public:
  explicit Database(const fs::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
      // SQLite can hand out a handle even when opening fails, and the destructor does not run for
      // an object whose constructor throws.
      sqlite3_close(db_);
      throw std::runtime_error("cannot open spool " + path.string());
    }
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(std::string_view sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // Copied into a string before the next line frees SQLite's buffer.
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
      // A NULL for an INTEGER PRIMARY KEY makes SQLite choose the next id.
      sqlite3_bind_null(statement, 1);
    }
    // Only an absent body becomes NULL. An empty string still has a non-null data(), so it is
    // stored as an empty value.
    if (!row.body) {
      sqlite3_bind_null(statement, 2);
    } else if (row.blob) {
      sqlite3_bind_blob(statement, 2, row.body->data(), static_cast<int>(row.body->size()),
                        SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_text(statement, 2, row.body->data(), static_cast<int>(row.body->size()),
                        SQLITE_TRANSIENT);
    }
    sqlite3_bind_int(statement, 3, row.delivered);
    const int rc = sqlite3_step(statement);
    // Finalized before the result is checked, so the throw below leaves no statement open to keep
    // the connection from closing.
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

// The background half of write_spool_under_lock; never returns.
[[noreturn]] void insert_under_lock(const fs::path& spool, std::span<const SpoolRow> rows,
                                    std::chrono::milliseconds hold, int ready_fd) {
  // A session of its own, since the suite's runner ends the CLI's process group once the CLI has
  // exited; and off the suite's output pipes, so that the suite sees the end of output then.
  ::setsid();
  const int null_fd = ::open("/dev/null", O_RDWR);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ::dup2(null_fd, fd);
  }
  int status = 0;
  try {
    Database db(spool);
    // Takes the lock at once, where a plain BEGIN would wait for the first access.
    db.exec("BEGIN EXCLUSIVE");
    for (const SpoolRow& row : rows) {
      db.insert(row);
    }
    // Sent only after the lock is held and all rows are in. If a step before it throws, the
    // process exits without sending it and the parent reads the end of the pipe instead.
    write_all(ready_fd, "l");
    ::close(ready_fd);
    std::this_thread::sleep_for(hold);
    db.exec("COMMIT");
  } catch (const std::exception&) {
    status = 1;
  }
  // Skips exit handlers and the flushing of stdio buffers, both inherited from the parent through
  // fork.
  std::_Exit(status);
}

}  // namespace

// For agent `a-1-2` and kind `commune` this is `.claude/a-1-2-commune.md` in the working
// directory.
fs::path Run::drop(std::string_view kind) const {
  return cwd / ".claude" / fmt::format("{}-{}.md", agent, kind);
}

bool Run::has_drop(std::string_view kind) const {
  // Taken so that a path that cannot be examined counts as no drop and does not throw.
  std::error_code error;
  return fs::is_regular_file(drop(kind), error);
}

bool Run::drop_is_live(std::string_view kind) const {
  // A missing drop has the epoch as its time and so is never live for a run started now.
  return modified_time(drop(kind)) >= started;
}

std::string Run::drop_body(std::string_view kind) const {
  // A drop that cannot be opened reads as an empty body; has_drop tells the two apart.
  std::ifstream in(drop(kind), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::chrono::system_clock::time_point Run::drop_written(std::string_view kind) const {
  return modified_time(drop(kind));
}

fs::path Run::spool_path() const {
  return vrk_home / "zandlery" / inbox() / "spool.db";
}

fs::path Run::context_path() const {
  return vrk_home / "sollos" / "tracked" / "agents" / agent / "live_context.md";
}

fs::path Run::make_outside_file(std::string_view name) const {
  if (outside.empty()) {
    throw std::runtime_error(std::string(outside_dir_variable) + " names no directory");
  }
  const fs::path path = outside / name;
  write_file_at(path, outside_file_text);
  return path;
}

std::optional<Run> read_run(int argc, char** argv) {
  Run run;
  // Taken before anything else, since the age of a drop is measured against it.
  run.started = std::chrono::system_clock::now();
  run.args.assign(argv + 1, argv + argc);
  // `poll X listen` and `live sollo-download X` both yield agent X. Further arguments are accepted
  // and stay in `args`.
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
  run.outside = env_or_empty(std::string(outside_dir_variable).c_str());
  return run;
}

void print_out(std::string_view bytes) {
  write_all(STDOUT_FILENO, bytes);
}
void print_err(std::string_view bytes) {
  write_all(STDERR_FILENO, bytes);
}

void fill_to_cap(int fd, std::size_t already) {
  // Lines of 63 dots and a line end; the last one is cut to land exactly on the cap.
  const std::string line = std::string(63, '.') + '\n';
  std::string chunk;
  // 16,384 lines of 64 bytes make exactly 1 MiB, so chunks written one after another keep their
  // lines whole.
  while (chunk.size() < (std::size_t{1} << 20)) {
    chunk += line;
  }
  // The min keeps the unsigned subtraction from wrapping when `already` is beyond the cap; no
  // filler is written then.
  for (std::size_t left = capture_cap - std::min(already, capture_cap); left > 0;) {
    const std::size_t size = std::min(left, chunk.size());
    write_all(fd, std::string_view(chunk).substr(0, size));
    left -= size;
  }
}

void flood_with_invalid_bytes(int fd) {
  const std::string chunk(std::size_t{1} << 20, '\xff');
  // The cap is exactly 64 chunks of 1 MiB, so `left` lands on zero. A chunk size that does not
  // divide the cap would make it wrap.
  for (std::size_t left = capture_cap; left > 0; left -= chunk.size()) {
    write_all(fd, chunk);
  }
}

std::string event_body(std::string_view kind, std::string_view content) {
  return fmt::format(R"(<event type="file_drop" kind="{}">{}</event>)", kind, content);
}

void write_spool(const Run& run, std::span<const SpoolRow> rows) {
  // SQLite creates the database file but not its directories.
  fs::create_directories(run.spool_path().parent_path());
  Database db(run.spool_path());
  db.exec(messages_schema);
  for (const SpoolRow& row : rows) {
    db.insert(row);
  }
}

void write_spool_under_lock(const Run& run, std::span<const SpoolRow> rows,
                            std::chrono::milliseconds hold) {
  // Creates the table, which the child's inserts need, and closes the connection before the fork,
  // since a SQLite connection must not be carried into a child.
  write_spool(run, {});
  int ready[2];
  if (::pipe(ready) != 0) {
    throw std::runtime_error("cannot make a pipe");
  }
  const pid_t child = ::fork();
  if (child < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (child == 0) {
    ::close(ready[0]);
    insert_under_lock(run.spool_path(), rows, hold, ready[1]);
  }
  ::close(ready[1]);
  char byte = 0;
  // Blocks until the child reports or dies. End of file can arrive only because the parent has
  // closed its own write end above.
  const bool locked = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!locked) {
    throw std::runtime_error("the background writer did not take the lock");
  }
}

void write_spool_sql(const Run& run, std::string_view sql) {
  fs::create_directories(run.spool_path().parent_path());
  Database db(run.spool_path());
  db.exec(sql);
}

void write_file_at(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void make_fifo_at(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // Fails if anything already exists at the path, so the place must be free.
  if (::mkfifo(path.c_str(), 0600) != 0) {
    throw std::runtime_error("cannot make a FIFO at " + path.string());
  }
}

void leave_output_holder(std::chrono::seconds hold) {
  const pid_t child = ::fork();
  if (child < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (child == 0) {
    // The child does nothing but keep the inherited descriptors open, so a reader of the streams
    // sees no end of output until it exits.
    std::this_thread::sleep_for(hold);
    std::_Exit(0);
  }
}

void crash() {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  die_by_signal(SIGSEGV);
}

void die_by_signal(int signal_number) {
  // Restores the default action, so that a handler or an ignored signal does not keep the process
  // alive. The abort below covers a signal that is blocked.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  std::abort();
}

void hang() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

}  // namespace scripted_zandle
