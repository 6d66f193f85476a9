// One run of the scripted zandle: what it was asked to do, and the actions a mode can take.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scripted {

enum class Command { listen, sollo_download };

/// What the scripted CLI was started for, read from its argv, environment and working directory.
struct Run {
  Command command = Command::listen;
  std::string agent;
  std::vector<std::string> args;  // argv without the program
  std::filesystem::path cwd;
  std::filesystem::path home;      // $HOME
  std::filesystem::path vrk_home;  // $VRK_HOME
  std::chrono::system_clock::time_point started;

  std::filesystem::path drop(std::string_view kind) const;
  bool has_drop(std::string_view kind) const;
  /// A signoff drop is live when it was written at or after the start, stale before it.
  bool drop_is_live(std::string_view kind) const;
  std::string drop_body(std::string_view kind) const;
  std::string inbox() const { return agent + "-sollo"; }
  std::filesystem::path spool_path() const;
  std::filesystem::path context_path() const;
};

/// Reads argv, the environment and the working directory; nullopt for an unknown command line.
std::optional<Run> read_run(int argc, char** argv);

// ---- output --------------------------------------------------------------------------------

void print_out(std::string_view bytes);
void print_err(std::string_view bytes);

// ---- spool ---------------------------------------------------------------------------------

/// One row of the messages table. An absent body is NULL; `blob` stores the body as a BLOB.
struct SpoolRow {
  std::optional<std::int64_t> id;
  std::optional<std::string> body;
  int delivered = 0;
  bool blob = false;
};

/// An undelivered (or, with `delivered` set, delivered) row holding `body` as TEXT.
inline SpoolRow text_row(std::string body, int delivered = 0) {
  return SpoolRow{std::nullopt, std::move(body), delivered, false};
}

/// A spool body as the reference markup writes it: an element with type and kind attributes.
std::string event_body(std::string_view kind, std::string_view content);

/// Creates the inbox and a spool with the usual messages table, and inserts `rows`.
void write_spool(const Run& run, std::span<const SpoolRow> rows);
/// Creates the inbox and a spool holding `schema_sql`, then runs `insert_sql`.
void write_spool_sql(const Run& run, std::string_view schema_sql, std::string_view insert_sql);
/// Creates the inbox and writes `bytes` as the whole spool file (not a database, empty, ...).
void write_spool_bytes(const Run& run, std::string_view bytes);

// ---- drops and context -----------------------------------------------------------------------

/// The Pending sections for the drops present, commune first, in the correct shape.
std::string pending_sections(const Run& run);
std::string pending_section(const Run& run, std::string_view kind);

/// Writes `text` as the file at `path`, creating its directories.
void write_file_at(const std::filesystem::path& path, std::string_view text);

// ---- ends ----------------------------------------------------------------------------------

[[noreturn]] void die_by_signal(int signal_number);
[[noreturn]] void hang();

}  // namespace scripted
