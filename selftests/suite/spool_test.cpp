// Tests of undelivered_bodies on crafted spools: missing, broken and odd databases and rows.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "file_drop_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Bodies = std::vector<std::string>;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SpoolTest : public ::testing::Test {
 protected:
  fs::path vrk_home() const { return dir_.path() / ".vrk"; }
  fs::path spool() const { return vrk_home() / "zandlery" / "agent-sollo"; }
  fs::path spool_file() const { return spool() / "spool.db"; }
  Bodies bodies() const { return file_drop::undelivered_bodies(vrk_home(), "agent-sollo"); }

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
  suite::TempDir dir_{"spool_test-"};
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

TEST_F(SpoolTest, ALinkIsFollowedOnlyToADatabaseInsideTheHome) {
  const fs::path real = spool() / "real.db";
  write_sql(std::string(messages_table) + "INSERT INTO messages VALUES (1, 'linked', 0);");
  fs::rename(spool_file(), real);
  fs::create_symlink(real, spool_file());
  EXPECT_EQ(bodies(), Bodies{"linked"});

  const suite::TempDir elsewhere("spool_test_elsewhere-");
  fs::rename(real, elsewhere.path() / "outside.db");
  fs::remove(spool_file());
  fs::create_symlink(elsewhere.path() / "outside.db", spool_file());
  EXPECT_EQ(bodies(), Bodies{}) << "a database outside the home is never opened";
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
