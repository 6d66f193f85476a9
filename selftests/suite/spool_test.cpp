// Tests of the spool reader on crafted spools: missing, broken, linked and odd databases and rows.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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
  void write_sql(const std::string& sql) const {
    fs::create_directories(spool());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(spool_file().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error == nullptr ? "" : error;
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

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

TEST_F(SpoolTest, ALinkAtTheSpoolOrOnTheWayToItIsNeverFollowed) {
  const fs::path real = spool() / "real.db";
  write_sql(std::string(messages_table) + "INSERT INTO messages VALUES (1, 'linked', 0);");
  fs::rename(spool_file(), real);
  fs::create_symlink(real, spool_file());
  EXPECT_EQ(bodies(), Bodies{}) << "not even to a database inside the home";
  EXPECT_EQ(why_not_read(), "is a symbolic link");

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
  fs::create_symlink(spool_file(), spool_file().string() + "-wal");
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
  fs::create_hard_link(victim, spool_file().string() + "-shm");
  EXPECT_EQ(bodies(), Bodies{});
  EXPECT_EQ(read_bytes(victim), precious);

  fs::remove(spool_file().string() + "-shm");
  fs::create_hard_link(spool_file(), elsewhere.path() / "second-name.db");
  EXPECT_EQ(bodies(), Bodies{}) << "a database with a second name elsewhere is not opened";
}

TEST_F(SpoolTest, EndlessOrHugeViewsEndTheReadInsteadOfHangingOrExhaustingMemory) {
  write_sql(
      "CREATE VIEW messages AS WITH RECURSIVE c(id, body, delivered) AS (SELECT 1, 'x', 0 UNION "
      "ALL SELECT id + 1, 'x', 0 FROM c) SELECT * FROM c;");
  EXPECT_EQ(bodies(), Bodies{}) << "the time budget ends an endless query";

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

}  // namespace
}  // namespace suite_selftests
