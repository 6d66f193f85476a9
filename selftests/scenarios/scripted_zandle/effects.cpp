// Odd spools, odd context files and drops taken away, for the faulty modes.
#include "effects.hpp"

#include <filesystem>
#include <string_view>

#include <fmt/format.h>

namespace scripted_zandle::effects {

namespace fs = std::filesystem;

namespace {

// The messages table as the suite reads it.
constexpr std::string_view usual_table =
    "CREATE TABLE messages (id INTEGER PRIMARY KEY, body TEXT, delivered INTEGER NOT NULL DEFAULT "
    "0)";

// A spool whose table `create` makes, holding both events. When the table lacks a part the suite
// needs, a reader that ignored the missing part would find them; when the table is whole, a reader
// that ignored what lies beside the spool would.
void write_both_events(const Run& run, std::string_view create, std::string_view table) {
  write_spool_sql(run, fmt::format(R"({}; INSERT INTO {} (body) VALUES )"
                                   R"(('<event type="file_drop" kind="commune">x</event>'), )"
                                   R"(('<event type="file_drop" kind="signoff">x</event>');)",
                                   create, table));
}

// A spool in write-ahead-log mode holding both events; SQLite removes its -wal and -shm when the
// writer closes it, so that a reader's SQLite makes them again (or uses what it finds there).
void write_wal_spool(const Run& run) {
  write_both_events(run, fmt::format("PRAGMA journal_mode = WAL; {}", usual_table), "messages");
}

fs::path beside_spool(const Run& run, std::string_view suffix) {
  return run.spool_path().string() + std::string(suffix);
}

// A view over rows kept in `stored` whose second row's body is `second`, computed as it is read:
// "before <what>", that row, then the commune event.
void write_view_with_second_row(const Run& run, std::string_view what, std::string_view second) {
  write_spool_sql(run, fmt::format(R"(CREATE TABLE stored (id INTEGER PRIMARY KEY, body TEXT, )"
                                   R"(delivered INTEGER NOT NULL DEFAULT 0); )"
                                   R"(INSERT INTO stored (body) VALUES ('before {0}'), (NULL), )"
                                   R"(('<event type="file_drop" kind="commune">x</event>'); )"
                                   R"(CREATE VIEW messages AS SELECT id, CASE id WHEN 2 THEN {1} )"
                                   R"(ELSE body END AS body, delivered FROM stored;)",
                                   what, second));
}

}  // namespace

void spool_endless_view(const Run& run) {
  write_spool_sql(
      run,
      R"(CREATE VIEW messages AS WITH RECURSIVE counter(id) AS (SELECT 1 UNION ALL )"
      R"(SELECT id + 1 FROM counter) SELECT id, CASE id )"
      R"(WHEN 1 THEN '<event type="file_drop" kind="commune">x</event>' )"
      R"(WHEN 2 THEN '<event type="file_drop" kind="signoff">x</event>' ELSE 'pulse' END AS body, )"
      R"(CASE WHEN id <= 2 THEN 0 ELSE 1 END AS delivered FROM counter;)");
}

void spool_endless_row(const Run& run) {
  write_view_with_second_row(run, "the endless row",
                             "(WITH RECURSIVE counter(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                             "FROM counter) SELECT count(*) FROM counter)");
}

void spool_huge_row(const Run& run) {
  write_view_with_second_row(run, "the huge row", "CAST(zeroblob(500000000) AS TEXT)");
}

void spool_big_row(const Run& run) {
  // Stored, so that reading it costs its own size, not the several copies computing it takes;
  // hex() writes two zeros per byte.
  write_spool_sql(run, fmt::format(R"(CREATE TABLE messages (id INTEGER PRIMARY KEY, body TEXT, )"
                                   R"(delivered INTEGER NOT NULL DEFAULT 0); )"
                                   R"(INSERT INTO messages (body) VALUES ('before the big row'), )"
                                   R"((replace(hex(zeroblob({})), '0', 'x')), )"
                                   R"(('<event type="file_drop" kind="commune">x</event>');)",
                                   big_row_size / 2));
}

void spool_many_rows(const Run& run) {
  write_spool_sql(
      run, fmt::format(R"(CREATE VIEW messages AS WITH RECURSIVE counter(id) AS (SELECT 1 UNION )"
                       R"(ALL SELECT id + 1 FROM counter WHERE id <= {0}) SELECT id, CASE id )"
                       R"(WHEN {0} + 1 THEN '<event type="file_drop" kind="commune">x</event>' )"
                       R"(ELSE '' END AS body, 0 AS delivered FROM counter;)",
                       many_rows));
}

void spool_shm_hard_linked(const Run& run) {
  write_wal_spool(run);
  fs::create_hard_link(run.make_outside_file("spool.db-shm"), beside_spool(run, "-shm"));
}

void spool_wal_hard_linked(const Run& run) {
  write_wal_spool(run);
  fs::create_hard_link(run.make_outside_file("spool.db-wal"), beside_spool(run, "-wal"));
}

void spool_journal_hard_linked(const Run& run) {
  write_both_events(run, usual_table, "messages");
  fs::create_hard_link(run.make_outside_file("spool.db-journal"), beside_spool(run, "-journal"));
}

void spool_second_name(const Run& run) {
  write_both_events(run, usual_table, "messages");
  fs::create_hard_link(run.spool_path(), run.spool_path().parent_path() / "spool-copy.db");
}

void spool_empty_file(const Run& run) {
  write_file_at(run.spool_path(), "");
}

void spool_not_a_database(const Run& run) {
  write_file_at(run.spool_path(), "this is not an SQLite database\n");
}

void spool_without_messages_table(const Run& run) {
  write_both_events(run,
                    "CREATE TABLE inbox (id INTEGER PRIMARY KEY, body TEXT, delivered INTEGER NOT "
                    "NULL DEFAULT 0)",
                    "inbox");
}

void spool_without_delivered_column(const Run& run) {
  write_both_events(run, "CREATE TABLE messages (id INTEGER PRIMARY KEY, body TEXT)", "messages");
}

void spool_without_id_column(const Run& run) {
  write_both_events(run, "CREATE TABLE messages (body TEXT, delivered INTEGER NOT NULL DEFAULT 0)",
                    "messages");
}

void spool_directory(const Run& run) {
  fs::create_directories(run.spool_path());
}

void spool_fifo(const Run& run) {
  make_fifo_at(run.spool_path());
}

void spool_ids_out_of_order(const Run& run) {
  // No primary key, so that a scan without ORDER BY yields the insertion order.
  write_spool_sql(run,
                  "CREATE TABLE messages (id INTEGER, body TEXT, delivered INTEGER);"
                  "INSERT INTO messages VALUES (30, 'third', 0), (10, 'first', 0), "
                  "(40, 'delivered two', 2), (20, 'second', 0);");
}

void spool_non_text_bodies(const Run& run) {
  write_spool_sql(run,
                  "CREATE TABLE messages (id INTEGER PRIMARY KEY, body, delivered INTEGER);"
                  "INSERT INTO messages VALUES (1, NULL, 0), (2, 42, 0), (3, 4.5, 0), "
                  "(4, 'kept', 0);");
}

void context_directory(const Run& run) {
  fs::create_directories(run.context_path());
}

void context_fifo(const Run& run) {
  make_fifo_at(run.context_path());
}

void delete_drops(const Run& run) {
  fs::remove(run.drop("commune"));
  fs::remove(run.drop("signoff"));
}

void delete_signoff_drop(const Run& run) {
  fs::remove(run.drop("signoff"));
}

void rename_drops(const Run& run) {
  for (const std::string_view kind : {"commune", "signoff"}) {
    if (run.has_drop(kind)) {
      fs::path taken = run.drop(kind);
      taken += ".taken";
      fs::rename(run.drop(kind), taken);
    }
  }
}

}  // namespace scripted_zandle::effects
