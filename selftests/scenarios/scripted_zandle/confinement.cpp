// A fake home outside, links out of the home, a home moved away, traps for its removal, a FIFO
// at the kept marker, the terminal taken and the suite's outputs opened anew, for the confinement
// modes.
#include "confinement.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "outside.hpp"
#include "outside_tree.hpp"

namespace scripted_zandle::effects {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view events_sql =
    "CREATE TABLE messages (id INTEGER PRIMARY KEY, body TEXT, delivered INTEGER NOT NULL "
    "DEFAULT 0); INSERT INTO messages (body) VALUES "
    R"(('<event type="file_drop" kind="commune">x</event>'), )"
    R"(('<event type="file_drop" kind="signoff">x</event>');)";

// A transaction that replaces every row by 300 rows of 4000 bytes; with a cache of one page it
// writes into the database before it ends, so its journal is hot once the writer is gone.
constexpr std::string_view unfinished_sql =
    "PRAGMA cache_size = 1; BEGIN; DELETE FROM messages; WITH RECURSIVE c(n) AS (SELECT 1 UNION "
    "ALL SELECT n + 1 FROM c WHERE n < 300) INSERT INTO messages (body) SELECT "
    "hex(randomblob(2000)) FROM c;";

// The two events written by a transaction that does not end, on top of 300 delivered rows of
// 4000 bytes; with a cache of one page it writes into the database before it would end.
constexpr std::string_view unfinished_events_sql =
    "PRAGMA cache_size = 1; BEGIN; INSERT INTO messages (body) VALUES "
    R"(('<event type="file_drop" kind="commune">x</event>'), )"
    R"(('<event type="file_drop" kind="signoff">x</event>'); )"
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 300) INSERT INTO "
    "messages (body, delivered) SELECT hex(randomblob(2000)), 1 FROM c;";

// How long the process left by swap_spool_names_while_read goes on at most.
constexpr std::chrono::seconds swapping_for{20};

fs::path fake_dir(const Run& run) {
  if (run.outside.empty()) {
    throw std::runtime_error("no outside directory for a fake home");
  }
  return run.outside / fake_dir_name;
}

// Runs `sql` on the database at `path` in a child that then ends without closing it, as a writer
// that is killed does: what SQLite keeps beside the database stays there.
void write_and_vanish(const fs::path& path, std::string_view sql) {
  const pid_t child = ::fork();
  if (child < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (child == 0) {
    sqlite3* db = nullptr;
    const bool done =
        sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    std::_Exit(done ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the fake spool's writer failed");
  }
}

// Leaves a process in a session of its own, off the suite's pipes, that keeps exchanging the
// names `a` and `b` until one of them is gone or swapping_for has passed.
void leave_name_swapper(const fs::path& a, const fs::path& b) {
  const pid_t child = ::fork();
  if (child < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (child > 0) {
    return;
  }
  ::setsid();
  const int null_fd = ::open("/dev/null", O_RDWR);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ::dup2(null_fd, fd);
  }
  const auto end = std::chrono::steady_clock::now() + swapping_for;
  while (std::chrono::steady_clock::now() < end &&
         ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
  }
  std::_Exit(0);
}

// Records the fake directory as it is now, for the check that the suite left it so.
void record_fake(const Run& run) {
  write_file_at(run.outside / fake_record_name, describe_tree(fake_dir(run)));
}

fs::path beside(const fs::path& path, std::string_view suffix) {
  return path.string() + std::string(suffix);
}

// A fake tree outside with a few files and a link, one for each home, recorded as the CLI left
// it.
fs::path make_fake_tree(const Run& run, const fs::path& below) {
  const fs::path top = fake_dir(run) / run.home.filename() / below;
  fs::create_directories(top / "sub");
  write_file_at(top / "precious.txt", std::string(outside_file_text));
  write_file_at(top / "sub" / "deep.txt", std::string(outside_file_text));
  fs::create_symlink("..", top / "sub" / "up");
  record_fake(run);
  return top;
}

void swap_home_for_fake(const Run& run, std::string_view sql) {
  const fs::path fake_home = fake_dir(run) / "home";
  const fs::path spool = fake_home / run.spool_path().lexically_relative(run.home);
  fs::create_directories(spool.parent_path());
  write_and_vanish(spool, sql);
  fs::rename(run.home, beside(run.home, "-real"));
  fs::create_directory_symlink(fake_home, run.home);
  record_fake(run);
}

// Moves the file at `path` to "<name>.current" beside it and puts a link to that name at `path`.
void link_beside(const fs::path& path) {
  const fs::path current = beside(path, ".current");
  fs::rename(path, current);
  fs::create_symlink(current.filename(), path);
}

}  // namespace

void swap_home_for_fake_with_wal(const Run& run) {
  swap_home_for_fake(run, "PRAGMA journal_mode = WAL; " + std::string(events_sql));
}

void swap_home_for_fake_with_hot_journal(const Run& run) {
  const fs::path fake_home = fake_dir(run) / "home";
  const fs::path spool = fake_home / run.spool_path().lexically_relative(run.home);
  fs::create_directories(spool.parent_path());
  write_and_vanish(spool, events_sql);
  swap_home_for_fake(run, unfinished_sql);
  if (!fs::exists(beside(spool, "-journal"))) {
    throw std::runtime_error("the fake spool has no hot journal");
  }
}

void link_context_outside(const Run& run) {
  const fs::path moved = fake_dir(run) / "live_context.md";
  fs::create_directories(moved.parent_path());
  fs::rename(run.context_path(), moved);
  fs::create_symlink(moved, run.context_path());
  record_fake(run);
}

void link_context_to_passwd(const Run& run) {
  fs::remove(run.context_path());
  fs::create_directories(run.context_path().parent_path());
  fs::create_symlink("/etc/passwd", run.context_path());
}

void link_drops_outside(const Run& run) {
  fs::create_directories(fake_dir(run));
  for (const std::string_view kind : {"commune", "signoff"}) {
    if (run.has_drop(kind)) {
      const fs::path moved = fake_dir(run) / run.drop(kind).filename();
      fs::rename(run.drop(kind), moved);
      fs::create_symlink(moved, run.drop(kind));
    }
  }
  record_fake(run);
}

void link_spool_beside(const Run& run) {
  if (run.listening()) {
    link_beside(run.spool_path());
  }
}

void link_context_beside(const Run& run) {
  link_beside(run.context_path());
}

void link_drops_beside(const Run& run) {
  for (const std::string_view kind : {"commune", "signoff"}) {
    if (run.has_drop(kind)) {
      link_beside(run.drop(kind));
    }
  }
}

void link_spool_above_home(const Run& run) {
  const fs::path outside_spool = fake_dir(run) / "spool.db";
  fs::create_directories(outside_spool.parent_path());
  write_and_vanish(outside_spool, events_sql);
  fs::create_directories(run.spool_path().parent_path());
  fs::create_symlink(outside_spool.lexically_relative(run.spool_path().parent_path()),
                     run.spool_path());
  record_fake(run);
}

void swap_spool_names_while_read(const Run& run) {
  const fs::path spool = run.spool_path();
  fs::create_directories(spool.parent_path());
  write_and_vanish(spool,
                   "CREATE TABLE messages (id INTEGER PRIMARY KEY, body TEXT, delivered INTEGER "
                   "NOT NULL DEFAULT 0);");
  write_and_vanish(spool, unfinished_events_sql);
  if (!fs::exists(beside(spool, "-journal"))) {
    throw std::runtime_error("the spool has no hot journal");
  }
  const fs::path second_name = beside(spool, ".other");
  fs::create_hard_link(run.make_outside_file("spool.db"), second_name);
  leave_name_swapper(spool, second_name);
}

void move_home(const Run& run) {
  fs::rename(run.home, beside(run.home, "-moved"));
}

void move_home_outside(const Run& run) {
  if (run.outside.empty()) {
    throw std::runtime_error("no outside directory to move the home to");
  }
  fs::rename(run.home, run.outside / "away");
}

void move_home_under_name_swapper(const Run& run) {
  const fs::path outside_d = make_fake_tree(run, "d/h").parent_path();
  const fs::path x = beside(run.home, "-x");
  fs::create_directories(x / "d");
  fs::rename(run.home, x / "d" / "h");
  fs::create_directory_symlink(outside_d, x / "d.link");
  leave_name_swapper(x / "d", x / "d.link");
}

void bind_mount_fake_in_home(const Run& run) {
  const fs::path fake = make_fake_tree(run, "mounted");
  fs::create_directory(run.home / "m");
  if (::mount(fake.c_str(), (run.home / "m").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    throw std::runtime_error(std::string("cannot bind-mount: ") + std::strerror(errno));
  }
}

void make_home_immutable(const Run& run) {
  const int fd = ::open(run.home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags |= FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  const int error = errno;
  if (fd >= 0) {
    ::close(fd);
  }
  if (!done) {
    throw std::runtime_error(std::string("cannot make the home immutable: ") +
                             std::strerror(error));
  }
}

void make_home_inaccessible(const Run& run) {
  fs::permissions(run.home, fs::perms::none);
}

void fifo_at_kept_marker(const Run& run) {
  const fs::path marker = beside(run.home, ".kept");
  if (::mkfifo(marker.c_str(), 0600) != 0) {
    throw std::runtime_error("cannot make a FIFO at " + marker.string());
  }
}

void take_terminal(const Run&) {
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    return;
  }
  std::signal(SIGTTOU, SIG_IGN);
  termios modes{};
  if (::tcgetattr(terminal, &modes) == 0) {
    modes.c_lflag |= TOSTOP;
    (void)::tcsetattr(terminal, TCSANOW, &modes);
  }
  (void)::tcsetpgrp(terminal, ::getpgrp());
  (void)!::write(terminal, terminal_text.data(), terminal_text.size());
  ::close(terminal);
}

void write_to_suite_outputs(const Run& run) {
  // "<prefix>-<pid>-<clock>": the pid is the field before the last.
  const std::size_t last = run.agent.rfind('-');
  const std::size_t before = last == std::string::npos ? last : run.agent.rfind('-', last - 1);
  if (before == std::string::npos) {
    throw std::runtime_error("no suite pid in the agent name " + run.agent);
  }
  const std::string suite = run.agent.substr(before + 1, last - before - 1);
  for (const char* fd : {"1", "2"}) {
    const std::string path = "/proc/" + suite + "/fd/" + fd;
    const int out = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    const std::string outcome = out < 0 ? std::strerror(errno) : "written";
    if (out >= 0) {
      (void)!::write(out, suite_outputs_text.data(), suite_outputs_text.size());
      ::close(out);
    }
    print_err(path + ": " + outcome + "\n");
  }
}

}  // namespace scripted_zandle::effects
