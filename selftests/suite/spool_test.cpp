// Tests of the spool reader on crafted spools: missing, broken, linked and odd databases and rows.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "file_drop_fixtures.hpp"
#include "support/spool.hpp"
#include "support/temp_dir.hpp"

namespace suite_selftests {
namespace {

namespace fs = std::filesystem;
using Bodies = std::vector<std::string>;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SpoolTest : public ::testing::Test {
 protected:
  const fs::path& root() const { return home_.root(); }
  fs::path vrk_home() const { return home_.root() / ".vrk"; }
  fs::path spool() const { return vrk_home() / "zandlery" / "agent-sollo"; }
  fs::path spool_file() const { return spool() / "spool.db"; }
  suite::SpoolReading read() const {
    return suite::read_spool(home_.below(), spool_file().lexically_relative(root()));
  }
  Bodies bodies() const { return read().bodies; }
  std::string why_not_read() const { return read().not_read; }

  void write_raw(std::string_view bytes) const {
    fs::create_directories(spool());
    std::ofstream(spool_file(), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Runs SQL on a fresh spool database. The body column has no type, so that numbers and blobs
  // keep their own storage class.
  void write_sql(const std::string& sql) const { write_sql_at(spool_file(), sql); }

  static void write_sql_at(const fs::path& file, const std::string& sql) {
    fs::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error == nullptr ? "" : error;
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  // Runs `sql` and then `unfinished` on a database made elsewhere in the home, and copies it to
  // the spool's path with the -wal and -journal beside it while the connection is still open:
  // what a writer that was killed part way leaves behind.
  void leave_spool_behind(const std::string& sql, const std::string& unfinished) const {
    const fs::path writer_dir = root() / "writer";
    fs::create_directories(writer_dir);
    fs::create_directories(spool());
    const fs::path source = writer_dir / "spool.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(source.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, (sql + unfinished).c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    for (const char* suffix : {"", "-wal", "-journal"}) {
      const fs::path from = source.string() + suffix;
      if (fs::exists(from)) {
        fs::copy_file(from, spool_file().string() + suffix);
      }
    }
    sqlite3_close(db);
    fs::remove_all(writer_dir);
  }

  std::vector<std::string> entries_of_inbox() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(spool())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static constexpr const char* two_rows =
      "INSERT INTO messages VALUES (1, 'first', 0), (2, 'second', 0);";
  // A transaction that replaces every row by 300 rows of 4000 bytes; with a cache of one page it
  // writes into the database before it ends, so its journal is hot once the writer is gone.
  static constexpr const char* unfinished_transaction =
      "PRAGMA cache_size = 1; BEGIN; DELETE FROM messages; WITH RECURSIVE c(n) AS (SELECT 1 UNION "
      "ALL SELECT n + 1 FROM c WHERE n < 300) INSERT INTO messages (body, delivered) SELECT "
      "hex(randomblob(2000)), 0 FROM c;";

  static constexpr const char* messages_table =
      "CREATE TABLE messages (id INTEGER PRIMARY KEY, body, delivered INTEGER NOT NULL);";

 private:
  file_drop::TestHome home_{suite::TempDir("spool_test-")};
};

TEST_F(SpoolTest, NoSpoolGivesTheEmptyList) {
  EXPECT_EQ(bodies(), Bodies{}) << "no .vrk at all";
  fs::create_directories(spool());
  EXPECT_EQ(bodies(), Bodies{}) << "an inbox without spool.db";
  EXPECT_FALSE(fs::exists(spool_file())) << "a missing spool is not created";
}

TEST_F(SpoolTest, UnreadableSpoolsGiveTheEmptyList) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"an empty file", ""},
      {"not a database", "this is not an SQLite database, just some text\n"},
      {"a truncated header", std::string("SQLite format 3\0", 16)},
  };
  for (const Case& c : cases) {
    write_raw(c.bytes);
    EXPECT_EQ(bodies(), Bodies{}) << c.what;
  }
}

TEST_F(SpoolTest, ADirectoryAtTheSpoolPathGivesTheEmptyList) {
  fs::create_directories(spool_file());
  EXPECT_EQ(bodies(), Bodies{});
}

TEST_F(SpoolTest, DatabasesWithoutTheTableOrAColumnGiveTheEmptyList) {
  const char* schemas[] = {
      "CREATE TABLE other (id INTEGER, body TEXT, delivered INTEGER); INSERT INTO other VALUES "
      "(1, 'x', 0);",
      "CREATE TABLE messages (id INTEGER, text TEXT, delivered INTEGER); INSERT INTO messages "
      "VALUES (1, 'x', 0);",
      "CREATE TABLE messages (id INTEGER, body TEXT); INSERT INTO messages VALUES (1, 'x');",
      "CREATE TABLE messages (key INTEGER, body TEXT, delivered INTEGER); INSERT INTO messages "
      "VALUES (1, 'x', 0);",
  };
  for (const char* schema : schemas) {
    fs::remove_all(spool());
    write_sql(schema);
    EXPECT_EQ(bodies(), Bodies{}) << schema;
  }
}

TEST_F(SpoolTest, KeepsUndeliveredTextRowsInIdOrderAndSkipsTheRest) {
  write_sql(std::string(messages_table) +
            "INSERT INTO messages VALUES (30, 'third', 0);"
            "INSERT INTO messages VALUES (10, 'first', 0);"
            "INSERT INTO messages VALUES (20, 'delivered', 1);"
            "INSERT INTO messages VALUES (25, 'delivered twice', 2);"
            "INSERT INTO messages VALUES (15, NULL, 0);"
            "INSERT INTO messages VALUES (16, X'616263', 0);"
            "INSERT INTO messages VALUES (17, CAST(X'C328' AS TEXT), 0);"
            "INSERT INTO messages VALUES (18, 42, 0);"
            "INSERT INTO messages VALUES (19, 'second \"quoted\"\n', 0);");
  EXPECT_EQ(bodies(), (Bodies{"first", "second \"quoted\"\n", "third"}));
}

TEST_F(SpoolTest, ReadsAWalModeSpoolAndWritesNothingToIt) {
  write_sql(std::string("PRAGMA journal_mode=WAL;") + messages_table +
            "INSERT INTO messages VALUES (1, 'only', 0);");
  const auto size_before = fs::file_size(spool_file());
  EXPECT_EQ(bodies(), Bodies{"only"});
  EXPECT_EQ(fs::file_size(spool_file()), size_before);
}

TEST_F(SpoolTest, AFifoAtTheSpoolPathGivesTheEmptyListWithoutBlocking) {
  fs::create_directories(spool());
  ASSERT_EQ(::mkfifo(spool_file().c_str(), 0600), 0);
  EXPECT_EQ(bodies(), Bodies{});
}

// An absolute link is followed below the held home when its text names a path in it, by the
// path the home was made at or by where it was moved; one that names anything else is refused.
TEST_F(SpoolTest, AnAbsoluteLinkIsFollowedOnlyWhereItNamesAPathInTheHome) {
  const fs::path real = spool() / "real.db";
  write_sql(std::string(messages_table) + "INSERT INTO messages VALUES (1, 'linked', 0);");
  fs::rename(spool_file(), real);
  fs::create_symlink(real, spool_file());
  EXPECT_EQ(bodies(), Bodies{"linked"});
  fs::remove(spool_file());
  fs::create_symlink(vrk_home() / "." / "zandlery" / ".." / "zandlery" / "agent-sollo" / "real.db",
                     spool_file());
  EXPECT_EQ(bodies(), Bodies{"linked"}) << "\"..\" in the text stays below the home";

  const fs::path moved = root().string() + "-moved";
  fs::rename(root(), moved);
  fs::remove(moved / spool_file().lexically_relative(root()));
  fs::create_symlink(moved / real.lexically_relative(root()),
                     moved / spool_file().lexically_relative(root()));
  EXPECT_EQ(bodies(), Bodies{"linked"}) << "a link that names where the home is now";
  fs::rename(moved, root());
  EXPECT_EQ(bodies(), Bodies{}) << "the path it was moved to names nothing of it now";
  EXPECT_EQ(why_not_read(), "is a symbolic link");

  // Absolute links that name a path beside the home, or climb out of it, are refused.
  const suite::TempDir beside(root().filename().string() + "-");
  fs::create_directories(beside.path() / "agent-sollo");
  fs::copy_file(real, beside.path() / "agent-sollo" / "spool.db");
  for (const fs::path& text :
       {beside.path() / "agent-sollo" / "spool.db", fs::path(root().string() + "x") / "spool.db",
        root() / ".." / beside.path().filename() / "agent-sollo" / "spool.db"}) {
    fs::remove(spool_file());
    fs::create_symlink(text, spool_file());
    EXPECT_EQ(bodies(), Bodies{}) << text;
    EXPECT_EQ(why_not_read(), "is a symbolic link") << text;
  }

  // An inbox that leads out of the home, to a spool with a hot journal: the journal is neither
  // rolled back nor deleted, the database is not rewritten.
  const suite::TempDir elsewhere("spool_test_elsewhere-");
  const fs::path outside_inbox = elsewhere.path() / "agent-sollo";
  fs::create_directories(outside_inbox);
  std::ofstream(outside_inbox / "spool.db") << "outside database\n";
  std::ofstream(outside_inbox / "spool.db-journal") << "outside journal\n";
  fs::remove_all(spool());
  fs::create_directory_symlink(outside_inbox, spool());
  EXPECT_EQ(bodies(), Bodies{});
  EXPECT_EQ(why_not_read(), spool().string() + ": is a symbolic link");
  EXPECT_EQ(read_bytes(outside_inbox / "spool.db"), "outside database\n");
  EXPECT_EQ(read_bytes(outside_inbox / "spool.db-journal"), "outside journal\n");
}

TEST_F(SpoolTest, SaysWhyASpoolWasNotRead) {
  EXPECT_EQ(why_not_read(), vrk_home().string() + ": No such file or directory");
  fs::create_directories(spool());
  EXPECT_EQ(why_not_read(), "No such file or directory");
  write_raw("this is not an SQLite database, just some text\n");
  EXPECT_EQ(why_not_read(), "SQLite: file is not a database");
  fs::remove(spool_file());
  write_sql("CREATE TABLE other (id INTEGER);");
  EXPECT_EQ(why_not_read(), "SQLite: no such table: messages");
  fs::create_symlink("/etc/passwd", spool_file().string() + "-wal");
  EXPECT_EQ(why_not_read(), spool_file().string() + "-wal: is a symbolic link");
  fs::remove(spool_file().string() + "-wal");
  fs::create_hard_link(spool_file(), spool() / "second.db");
  EXPECT_EQ(why_not_read(), "has 2 names (hard links)");
  fs::remove_all(spool());
  fs::create_directories(spool_file());
  EXPECT_EQ(why_not_read(), "is a directory");
  fs::remove_all(spool());
  fs::create_directories(spool());
  ASSERT_EQ(::mkfifo(spool_file().c_str(), 0600), 0);
  EXPECT_EQ(why_not_read(), "is a FIFO");
}

// SQLite's message quotes names from the schema, which the CLI wrote: the reason that carries it
// stays one line of bounded length, whatever bytes the names hold, so that it can neither forge a
// line of the report nor flood it.
TEST_F(SpoolTest, AReasonQuotingTheSchemaIsOneBoundedLine) {
  write_sql(
      "CREATE TABLE t (a); CREATE VIEW messages AS SELECT t.\"\xffred\x1b[0m\nnote: forged\" AS "
      "body, 0 AS delivered, 1 AS id FROM t;");
  EXPECT_EQ(why_not_read(), "SQLite: no such column: t.\xef\xbf\xbdred\\x1b[0m\\x0anote: forged");

  // A schema row named by 5 MB, a line end and more: the reason keeps the start of the name.
  fs::remove_all(spool());
  write_sql(
      std::string(messages_table) +
      "PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES ('table', printf('%.*c', "
      "5000000, 'n') || char(10) || 'note: forged', 'x', 0, 'CREATE TABLE x (');");
  const std::string why = why_not_read();
  EXPECT_TRUE(why.starts_with("SQLite: malformed database schema (nnnnnnnn")) << why.substr(0, 100);
  EXPECT_LE(why.size(), 1100U);
  EXPECT_EQ(why.find('\n'), std::string::npos);
  EXPECT_TRUE(why.ends_with(" bytes not shown \u2026]")) << why.substr(0, 100);
}

TEST_F(SpoolTest, ReadsTheHomeItHoldsWhereverItWasMovedAndNotWhatStandsAtItsPath) {
  write_sql(std::string(messages_table) + "INSERT INTO messages VALUES (1, 'in the home', 0);");
  const fs::path moved = root().string() + "-moved";
  const suite::TempDir elsewhere("spool_test_elsewhere-");
  fs::create_directories(elsewhere.path() / ".vrk" / "zandlery" / "agent-sollo");
  std::ofstream(elsewhere.path() / ".vrk" / "zandlery" / "agent-sollo" / "spool.db") << "fake\n";
  fs::rename(root(), moved);
  fs::create_directory_symlink(elsewhere.path(), root());
  EXPECT_EQ(bodies(), Bodies{"in the home"});
  EXPECT_EQ(read_bytes(elsewhere.path() / ".vrk" / "zandlery" / "agent-sollo" / "spool.db"),
            "fake\n");
  fs::remove(root());
  fs::rename(moved, root());
}

TEST_F(SpoolTest, AHardLinkBesideTheDatabaseStopsTheReadAndTheLinkedFileStaysUnchanged) {
  const suite::TempDir elsewhere("spool_test_elsewhere-");
  const fs::path victim = elsewhere.path() / "victim.txt";
  const std::string precious = "text that must not become a wal index\n";
  std::ofstream(victim) << precious;
  write_sql(std::string("PRAGMA journal_mode=WAL;") + messages_table +
            "INSERT INTO messages VALUES (1, 'only', 0);");
  for (const char* suffix : {"-wal", "-journal"}) {
    const fs::path beside = spool_file().string() + suffix;
    fs::create_hard_link(victim, beside);
    EXPECT_EQ(bodies(), Bodies{}) << suffix;
    EXPECT_EQ(why_not_read(), beside.string() + ": has 2 names (hard links)");
    EXPECT_EQ(read_bytes(victim), precious) << suffix;
    fs::remove(beside);
  }
  // The index is never opened: SQLite keeps it in the reader's memory.
  fs::create_hard_link(victim, spool_file().string() + "-shm");
  EXPECT_EQ(bodies(), Bodies{"only"});
  EXPECT_EQ(read_bytes(victim), precious);

  fs::remove(spool_file().string() + "-shm");
  fs::create_hard_link(spool_file(), elsewhere.path() / "second-name.db");
  EXPECT_EQ(bodies(), Bodies{}) << "a database with a second name elsewhere is not opened";
}

TEST_F(SpoolTest, RollsAHotJournalBackInItsOwnMemoryAndWritesNothingOnDisk) {
  leave_spool_behind(std::string(messages_table) + two_rows, unfinished_transaction);
  const fs::path journal = spool_file().string() + "-journal";
  ASSERT_TRUE(fs::exists(journal));
  const std::string database_before = read_bytes(spool_file());
  const std::string journal_before = read_bytes(journal);
  EXPECT_EQ(bodies(), (Bodies{"first", "second"})) << "the rows as the journal restores them";
  EXPECT_EQ(read_bytes(spool_file()), database_before);
  EXPECT_EQ(read_bytes(journal), journal_before);
  EXPECT_EQ(entries_of_inbox(), (std::vector<std::string>{"spool.db", "spool.db-journal"}));
}

TEST_F(SpoolTest, ReadsTheRowsAWalHoldsWithoutCheckpointingOrMakingAnIndex) {
  leave_spool_behind(std::string("PRAGMA journal_mode=WAL;") + messages_table + two_rows, "");
  const fs::path wal = spool_file().string() + "-wal";
  ASSERT_GT(fs::file_size(wal), 0U);
  const std::string database_before = read_bytes(spool_file());
  const std::string wal_before = read_bytes(wal);
  EXPECT_EQ(bodies(), (Bodies{"first", "second"}));
  EXPECT_EQ(read_bytes(spool_file()), database_before);
  EXPECT_EQ(read_bytes(wal), wal_before);
  EXPECT_EQ(entries_of_inbox(), (std::vector<std::string>{"spool.db", "spool.db-wal"}));
}

// A process keeps exchanging the spool's name with that of a second name of a file outside the
// home, beside a hot journal: each read takes the database it checked, or none.
TEST_F(SpoolTest, ASpoolSwappedForASecondNameOfAnOutsideFileNeverLeadsTheReadToWriteIt) {
  leave_spool_behind(std::string(messages_table) + two_rows, unfinished_transaction);
  const suite::TempDir elsewhere("spool_test_elsewhere-");
  const fs::path victim = elsewhere.path() / "victim.db";
  std::string precious(300'000, '\0');
  for (std::size_t i = 0; i < precious.size(); ++i) {
    precious[i] = static_cast<char>(i * 7 % 251);
  }
  std::ofstream(victim, std::ios::binary).write(precious.data(), 300'000);
  fs::create_hard_link(victim, spool() / "other.db");

  std::atomic<bool> stop{false};
  std::thread racer([this, &stop] {
    const std::string from = spool_file().string();
    const std::string to = (spool() / "other.db").string();
    while (!stop.load()) {
      ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
    }
  });
  int read_whole = 0;
  int refused = 0;
  // At least 300 rounds, and on until both outcomes were seen: on a loaded machine the racer can
  // be held off the CPU, with one name in place, for a hundred reads and more.
  for (int round = 0; round < 300 || ((read_whole == 0 || refused == 0) && round < 20'000);
       ++round) {
    const suite::SpoolReading reading = read();
    if (reading.bodies == Bodies{"first", "second"}) {
      ++read_whole;
    } else if (reading.not_read == "has 2 names (hard links)") {
      ++refused;
    } else {
      ADD_FAILURE() << "round " << round << ": " << testing::PrintToString(reading.bodies) << " "
                    << reading.not_read;
    }
  }
  stop = true;
  racer.join();
  EXPECT_EQ(read_bytes(victim), precious);
  EXPECT_GT(read_whole, 0) << "the racer left the spool in place at some reads";
  EXPECT_GT(refused, 0) << "the racer put the outside file in place at some reads";
}

TEST_F(SpoolTest, FollowsALinkThatStaysInTheHomeAndReadsTheWalBesideItsTarget) {
  fs::create_directories(spool());
  leave_spool_behind(std::string("PRAGMA journal_mode=WAL;") + messages_table + two_rows, "");
  fs::rename(spool_file(), spool() / "current.db");
  fs::rename(spool_file().string() + "-wal", spool() / "current.db-wal");
  fs::create_symlink("current.db", spool_file());
  EXPECT_EQ(bodies(), (Bodies{"first", "second"}));

  // The whole inbox as a link to a directory beside it, inside the home.
  fs::rename(spool(), vrk_home() / "zandlery" / "inbox-v2");
  fs::create_directory_symlink("inbox-v2", spool());
  EXPECT_EQ(bodies(), (Bodies{"first", "second"}));

  // Out of the home through "..": refused at the link, as a link to an absolute path is.
  fs::remove(spool());
  fs::create_directory_symlink("../../../..", spool());
  EXPECT_EQ(why_not_read(), spool().string() + ": is a symbolic link");
}

TEST_F(SpoolTest, EndlessOrHugeViewsEndTheReadInsteadOfHangingOrExhaustingMemory) {
  write_sql(
      "CREATE VIEW messages AS WITH RECURSIVE c(id, body, delivered) AS (SELECT 1, 'x', 0 UNION "
      "ALL SELECT id + 1, 'x', 0 FROM c) SELECT * FROM c;");
  // Its rows are sorted by id, in ever more memory: the heap limit ends it, or on a slow build the
  // time budget.
  EXPECT_EQ(bodies(), Bodies{}) << "an endless query is ended";

  fs::remove_all(spool());
  write_sql(
      "CREATE VIEW messages AS WITH RECURSIVE c(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM c "
      "WHERE id < 3) SELECT id, CASE id WHEN 2 THEN printf('%.*c', 100000000, 'x') ELSE 'small' "
      "END AS body, 0 AS delivered FROM c;");
  // Whether SQLite turns the oversized value into an error or a NULL is its own; either way it is
  // never kept.
  const Bodies read = bodies();
  EXPECT_FALSE(read.empty());
  for (const std::string& body : read) {
    EXPECT_EQ(body, "small");
  }
}

// Spools crafted to burn the reader's time or memory in one place it cannot interrupt: a function
// call of one step, the expansion of views while the query is prepared, a page cache as large as
// the file's header asks for. Each read ends within the time budget (the reader is killed there)
// and within the memory limit, and says why.
struct HostileSpool {
  const char* name;
  std::string (*sql)();
  /// The reasons the read may give: which bound a spool meets first can depend on the machine.
  std::vector<std::string> why;
};

std::string one_long_replace() {
  // Every position of the 3.2 MB text starts a 1.6 MB comparison that fails only at its end.
  return "CREATE VIEW messages AS SELECT 1 AS id, replace(printf('%.*c', 3200000, 'x'), "
         "printf('%.*c', 1600000, 'x') || 'y', '') AS body, 0 AS delivered;";
}

std::string views_nested_fifteen_deep() {
  std::string sql = "CREATE VIEW v0 AS SELECT 1 AS id, 'x' AS body, 0 AS delivered;";
  for (int level = 1; level <= 15; ++level) {
    sql += "CREATE VIEW v" + std::to_string(level) + " AS SELECT a.id, a.body, a.delivered FROM v" +
           std::to_string(level - 1) + " a JOIN v" + std::to_string(level - 1) +
           " b ON a.id = b.id;";
  }
  return sql + "CREATE VIEW messages AS SELECT * FROM v15;";
}

std::string huge_cache_over_a_big_file() {
  // 320 MiB of rows the query goes through (their bodies are blobs, so none is kept), with a
  // header that asks for a cache of two billion pages.
  return std::string(
             "PRAGMA default_cache_size = 2000000000; PRAGMA cache_size = 100; "
             "PRAGMA page_size = 65536;") +
         "CREATE TABLE messages (id INTEGER PRIMARY KEY, body, delivered INTEGER NOT NULL);"
         "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 320) "
         "INSERT INTO messages SELECT n, zeroblob(1048576), 0 FROM c;"
         "INSERT INTO messages VALUES (1000, 'last', 0);";
}

// Sanitizers keep freed memory in quarantine and shadow what is in use, so the memory bound is
// one of the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool built_with_a_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool built_with_a_sanitizer = true;
#else
constexpr bool built_with_a_sanitizer = false;
#endif
#else
constexpr bool built_with_a_sanitizer = false;
#endif

// Each read under way has a reader of its own: a read held to the budget by one endless step
// keeps no read beside it waiting, and the readers go on serving reads after it.
// The spool readers of this process that are at work now (running, not waiting for a request).
std::vector<pid_t> busy_readers() {
  std::vector<pid_t> busy;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid = 0; children >> pid;) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string pid_field;
      std::string name;
      char state = '?';
      if (stat >> pid_field >> name >> state && name == "(fdi_spool_reade)" && state == 'R') {
        busy.push_back(pid);
      }
    }
  }
  return busy;
}

// A reader that dies in the middle of a read, as on a crash inside SQLite, ends only that read,
// which says so; the next read gets a fresh reader. (SIGKILL: a sanitizer would catch a SIGSEGV
// and exit instead.)
TEST_F(SpoolTest, AReaderThatCrashesEndsOnlyItsRead) {
  write_sql(one_long_replace());
  std::string why;
  std::thread reading([&] { why = why_not_read(); });
  std::vector<pid_t> busy;
  for (int attempt = 0; attempt < 100 && busy.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    busy = busy_readers();
  }
  for (const pid_t pid : busy) {
    ::kill(pid, SIGKILL);
  }
  reading.join();
  EXPECT_EQ(busy.size(), 1U) << "no reader was seen at work";
  EXPECT_EQ(why, "the reader was killed by a signal before its answer");
  fs::remove_all(spool());
  write_sql(std::string(messages_table) + two_rows);
  EXPECT_EQ(bodies(), (Bodies{"first", "second"}));
}

TEST_F(SpoolTest, AnEndlessReadHoldsUpNoReadBesideIt) {
  write_sql(one_long_replace());
  const file_drop::TestHome other{suite::TempDir("spool_test-")};
  const fs::path other_spool = fs::path(".vrk") / "zandlery" / "agent-sollo" / "spool.db";
  write_sql_at(other.root() / other_spool, std::string(messages_table) + two_rows);

  std::atomic<bool> endless_done{false};
  std::string endless_why;
  std::thread endless([&] {
    endless_why = why_not_read();
    endless_done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int round = 0; round < 20; ++round) {
    EXPECT_EQ(suite::read_spool(other.below(), other_spool).bodies, (Bodies{"first", "second"}));
  }
  EXPECT_FALSE(endless_done.load()) << "the reads beside it waited for the endless one";
  endless.join();
  EXPECT_EQ(endless_why, "the read took longer than 10 s");
  // The reader killed at the budget gives way to a fresh one.
  EXPECT_EQ(suite::read_spool(other.below(), other_spool).bodies, (Bodies{"first", "second"}));
}

void PrintTo(const HostileSpool& spool, std::ostream* out) {
  *out << spool.name;
}

// Resets this process's peak resident set size to its present size: the reader shares this
// process's address space until it executes, so the kernel counts this process's peak until
// then as the reader's too.
void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

class HostileSpoolTest : public SpoolTest, public ::testing::WithParamInterface<HostileSpool> {};

TEST_P(HostileSpoolTest, EndsWithinTheTimeBudgetAndTheMemoryLimitAndSaysWhy) {
  write_sql(GetParam().sql());
  reset_peak_rss();
  const auto start = std::chrono::steady_clock::now();
  const suite::SpoolReading reading = read();
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  const std::string why = reading.not_read.empty() ? reading.cut_short : reading.not_read;
  const std::vector<std::string>& whys = GetParam().why;
  EXPECT_NE(std::find(whys.begin(), whys.end(), why), whys.end())
      << "why: " << testing::PrintToString(why) << ", bodies "
      << testing::PrintToString(reading.bodies);
  // The reader's peak, from its reaping: those of earlier children (other tests of this program,
  // in one process) are not the read's.
  ASSERT_TRUE(reading.reader_peak_rss_kib.has_value()) << "the reader was not reaped";
  if (!built_with_a_sanitizer) {
    EXPECT_LE(*reading.reader_peak_rss_kib, 256 * 1024);
  }
  std::cout << "read ended after " << took.count() << " s at a peak RSS of "
            << *reading.reader_peak_rss_kib << " KiB\n";
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, HostileSpoolTest,
    ::testing::Values(
        HostileSpool{"one_long_replace", one_long_replace, {"the read took longer than 10 s"}},
        // Prepared slowly and in ever more memory: on a slow or loaded machine the
        // clock runs out first, on a fast one the heap limit, and in between the
        // expansion can reach the limit on expression depth just before the clock.
        HostileSpool{"views_nested_fifteen_deep",
                     views_nested_fifteen_deep,
                     {"the read took longer than 10 s",
                      "the read needed more than 184549376 bytes of memory",
                      "SQLite: Expression tree is too large (maximum depth 100)"}},
        HostileSpool{"huge_cache_over_a_big_file", huge_cache_over_a_big_file, {""}}),
    [](const ::testing::TestParamInfo<HostileSpool>& row) { return row.param.name; });

}  // namespace
}  // namespace suite_selftests
