// Tests of undelivered_bodies on crafted spools: missing, broken and odd databases and rows.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "file_drop_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Bodies = std::vector<std::string>;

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

}  // namespace
