// Odd spools, odd context files and drops taken away, for the faulty modes.
#include "effects.hpp"

#include <filesystem>
#include <string_view>

#include <fmt/format.h>

namespace scripted::effects {

namespace fs = std::filesystem;

namespace {

// A spool whose table `create` makes lacks a part the suite needs; it still holds both events, so
// that a reader that ignored the missing part would find them.
void write_both_events(const Run& run, std::string_view create, std::string_view table) {
  write_spool_sql(run, fmt::format(R"({}; INSERT INTO {} (body) VALUES )"
                                   R"(('<event type="file_drop" kind="commune">x</event>'), )"
                                   R"(('<event type="file_drop" kind="signoff">x</event>');)",
                                   create, table));
}

}  // namespace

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

}  // namespace scripted::effects
