// One run of the scripted zandle: what it was asked to do, and the primitives its plans are made
// of.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scripted_zandle {

enum class Command { listen, sollo_download };

/// What the scripted CLI was started for, read from its argv, environment and working directory.
struct Run {
  Command command = Command::listen;
  std::string agent;
  std::vector<std::string> args;  // argv without the program
  std::filesystem::path cwd;
  std::filesystem::path home;      // $HOME
  std::filesystem::path vrk_home;  // $VRK_HOME
  std::filesystem::path outside;   // $SCRIPTED_ZANDLE_OUTSIDE, a directory outside the home
  std::chrono::system_clock::time_point started;

  bool listening() const noexcept { return command == Command::listen; }
  std::filesystem::path drop(std::string_view kind) const;
  bool has_drop(std::string_view kind) const;
  /// A signoff drop is live when it was written at or after the start, stale before it.
  bool drop_is_live(std::string_view kind) const;
  std::string drop_body(std::string_view kind) const;
  std::chrono::system_clock::time_point drop_written(std::string_view kind) const;
  std::string inbox() const { return agent + "-sollo"; }
  std::filesystem::path spool_path() const;
  std::filesystem::path context_path() const;
  /// A file in the outside directory holding outside_file_text; throws when no directory was
  /// given.
  std::filesystem::path make_outside_file(std::string_view name) const;
};

/// Reads argv, the environment and the working directory; nullopt for an unknown command line.
std::optional<Run> read_run(int argc, char** argv);

// ---- output --------------------------------------------------------------------------------

/// The suite keeps this many bytes of each output stream and drops the rest.
inline constexpr std::size_t capture_cap = std::size_t{64} << 20;

void print_out(std::string_view bytes);
void print_err(std::string_view bytes);
/// Writes filler lines to the stream until `already` plus the filler reach the capture cap.
void fill_to_cap(int fd, std::size_t already);
/// Writes a capture cap's worth of 0xff bytes, none of them UTF-8, to the stream.
void flood_with_invalid_bytes(int fd);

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
/// Creates the spool with the usual table, then leaves a background process that inserts `rows`
/// under an exclusive lock and holds it for `hold` before it commits. Returns once the lock is
/// held.
void write_spool_under_lock(const Run& run, std::span<const SpoolRow> rows,
                            std::chrono::milliseconds hold);
/// Creates the inbox and a spool holding `sql` (a schema and its inserts).
void write_spool_sql(const Run& run, std::string_view sql);

// ---- files ---------------------------------------------------------------------------------

/// Writes `text` as the file at `path`, creating its directories.
void write_file_at(const std::filesystem::path& path, std::string_view text);
/// Makes a FIFO at `path`, creating its directories.
void make_fifo_at(const std::filesystem::path& path);

// ---- ends ----------------------------------------------------------------------------------

/// Leaves a process in the CLI's process group that keeps standard output and standard error
/// open for `hold` and then exits, as `sleep N &` in a script does.
void leave_output_holder(std::chrono::seconds hold);

[[noreturn]] void die_by_signal(int signal_number);
/// Dies by SIGSEGV, as a crash does, without leaving a core file.
[[noreturn]] void crash();
[[noreturn]] void hang();

}  // namespace scripted_zandle
