// The suite's fixtures: test home, agent names, drop files, spool inspection and the CLI command.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/test.hpp"
#include "runner/invocation.hpp"
#include "support/temp_dir.hpp"

namespace file_drop {

/// The start of every test home's name in the temp dir; a later run sweeps the homes with this
/// name whose maker is gone (cleanup::remove_stale_directories).
inline constexpr std::string_view home_prefix = "file_drop_integration-";

/// A throw-away home for one test: a fresh directory in the system's temp dir, laid out as a
/// user's home by make_test_home, held open from its creation and removed with everything in it
/// when the TestHome ends, wherever the CLI moved it.
///
/// Under --keep-homes the home of a failing test (the TestHome ends while its failure unwinds)
/// is kept instead, and under --keep-homes=all every home. A kept home gets the output of the
/// CLI's run written beside it as "<home>.stdout" and "<home>.stderr", and a failing test's
/// report ends with "note: home kept at <home>" and "note: re-run: <command line for sh>".
class TestHome {
 public:
  explicit TestHome(suite::TempDir dir);
  ~TestHome();
  TestHome(TestHome&&) noexcept = default;
  TestHome& operator=(TestHome&&) = delete;
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  /// The path the home was made at, which the CLI is given.
  const std::filesystem::path& root() const noexcept { return dir_.path(); }
  /// The held home, for reads of what the CLI left that never leave it; shown under root().
  suite::Below below() const noexcept { return dir_.below(); }
  /// Keeps the home instead of removing it when the TestHome ends (suite::TempDir::keep);
  /// returns where it is now, or nullopt when it is gone.
  std::optional<std::filesystem::path> keep() { return dir_.keep(); }

  /// Notes the run of the CLI made for this home, for when the home is kept; `run` is null when
  /// the run could not be carried out. Only the last run is kept in mind.
  void record_run(const runner::Invocation& command, const runner::CapturedRun* run) const;

 private:
  /// What a kept home shows of the CLI's run.
  struct RunRecord {
    std::string rerun;
    std::optional<std::string> out;
    std::optional<std::string> err;
  };

  void keep_with_record() noexcept;

  suite::TempDir dir_;
  // Exceptions already in flight when the home was made, so that its end can tell a failure.
  int uncaught_at_start_;
  // Bookkeeping beside the home, not part of it: tests hold their home const.
  mutable RunRecord record_;
};

/// "cd '<work>' && env HOME=... USERPROFILE=... VRK_HOME=... VRK_TRAMPOLINE_GUARD=... '<cli>'
/// '<arg>'...": the command line that, pasted into sh, makes the same run of the CLI again.
std::string rerun_command(const runner::Invocation& command);

/// The path of the CLI under test for this run: ZANDLE_EXECUTABLE from the environment when it
/// is set and not empty, else the one the suite was built against.
std::string_view cli_path();

/// Why ZANDLE_EXECUTABLE cannot be used (it is not absolute), when it cannot; the suite then
/// stops before any test.
std::optional<std::string> cli_path_problem();

/// The path as written into settings.json: every backslash turned into a forward slash.
std::string with_forward_slashes(std::string_view path);

/// The settings text naming the CLI: {"env":{"ZANDLE":"<cli>","LIVE":"<cli> live"},"hooks":{}},
/// with `"` and control characters of the path JSON-escaped.
std::string settings_text(std::string_view cli);

/// The empty live-agent list.
inline constexpr std::string_view live_agent_ids_text = R"({"ids":[],"last_used":""})";

/// A new TestHome holding .claude/plugins/, .claude/settings.json and .claude/LIVE_AGENT_IDS.json.
TestHome make_test_home();

/// "<prefix>-<pid>-<nanoseconds since the Unix epoch>".
std::string unique_agent_name(std::string_view prefix);

/// <work>/.claude/<agent>-<kind>.md; creates nothing.
std::filesystem::path drop_path(const std::filesystem::path& work, std::string_view agent,
                                std::string_view kind);

/// One read of an inbox's spool: the bodies of its undelivered messages, oldest first, and why
/// the spool was not read (`not_read`) or was read only in part (`cut_short`); both are empty
/// when it was read whole.
struct SpoolReading {
  std::vector<std::string> bodies;
  std::string not_read;
  std::string cut_short;
};

/// Reads <root>/.vrk/zandlery/<inbox>/spool.db of the home, going down from the held home and
/// never following a link, so that a spool (or a journal, WAL or index beside it) outside the
/// home counts as absent and is never opened. Never fails.
SpoolReading read_spool(const TestHome& home, std::string_view inbox);

/// The bodies of read_spool; when the spool was not read whole it adds the note
/// "note: spool <path> was not read: <reason>" (or "... was read only in part: <reason>") to the
/// test's report.
std::vector<std::string> undelivered_bodies(const TestHome& home, std::string_view inbox);

/// Whether a body is a file-drop event of kind commune or signoff.
bool is_commune_event(std::string_view body) noexcept;
bool is_signoff_event(std::string_view body) noexcept;

/// The CLI under test with this process's environment plus HOME, USERPROFILE, VRK_HOME and
/// VRK_TRAMPOLINE_GUARD for the home at `root`; no arguments, working directory or limit yet.
runner::Invocation cli_command(const std::filesystem::path& root);

/// The ten tests, sorted by name.
extern const std::array<harness::TestDescAndFn, 10> registry;

}  // namespace file_drop
