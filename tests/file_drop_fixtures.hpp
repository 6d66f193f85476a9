// The suite's fixtures: test home, agent names, drop files, spool inspection and the CLI command.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harness/test.hpp"
#include "runner/invocation.hpp"
#include "support/held_dir.hpp"
#include "support/test_home.hpp"

namespace file_drop {

/// The start of every test home's name in the temp dir; a later run sweeps the homes with this
/// name whose maker is gone (cleanup::remove_stale_directories).
inline constexpr std::string_view home_prefix = "file_drop_integration-";

/// A test's home: see support/test_home.hpp.
using suite::TestHome;

/// The settings text naming the CLI: {"env":{"ZANDLE":"<cli>","LIVE":"<cli> live"},"hooks":{}},
/// with `"` and control characters of the path JSON-escaped.
std::string settings_text(std::string_view cli);

/// The empty live-agent list.
inline constexpr std::string_view live_agent_ids_text = R"({"ids":[],"last_used":""})";

/// A new TestHome laid out by lay_out_home.
TestHome make_test_home();

/// Makes .claude/plugins/, .claude/settings.json and .claude/LIVE_AGENT_IDS.json in the held
/// home. Something already at one of these names stops the test with "cannot create <path>:
/// <what> stands there" (suite::HeldDir), and is left as it is.
void lay_out_home(const suite::HeldDir& home);

/// Makes <root>/work in the held home, as every live test does before its drops, and holds it.
suite::HeldDir make_work_dir(const TestHome& home);

/// Makes <work>/.claude, the directory of the drops, and holds it.
suite::HeldDir make_drop_dir(const suite::HeldDir& work);

/// Creates the drop at `drop` (a path that drop_path gave, in `drops`) with `body` as its whole
/// content; what stands at its name already stops the test as lay_out_home says. The result
/// holds the file open for writing, for a change of its times.
suite::WrittenFile write_drop(const suite::HeldDir& drops, const std::filesystem::path& drop,
                              std::string_view body);

/// "<prefix>-<pid>-<nanoseconds since the Unix epoch>".
std::string unique_agent_name(std::string_view prefix);

/// <work>/.claude/<agent>-<kind>.md; creates nothing.
std::filesystem::path drop_path(const std::filesystem::path& work, std::string_view agent,
                                std::string_view kind);

/// The bodies of the undelivered messages in <root>/.vrk/zandlery/<inbox>/spool.db of the
/// home, oldest first, read by suite::read_spool; when the spool was not read whole it adds the
/// note "note: spool <path> was not read: <reason>" (or "... was read only in part: <reason>") to
/// the test's report.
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
