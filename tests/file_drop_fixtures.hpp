// The suite's fixtures: test home, agent names, drop files, spool inspection and the CLI command.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harness/test.hpp"
#include "runner/invocation.hpp"
#include "support/temp_dir.hpp"

namespace file_drop {

/// A throw-away home for one test: a fresh directory in the system's temp dir, laid out as a
/// user's home by make_test_home, removed with everything in it when the TestHome ends.
class TestHome {
 public:
  explicit TestHome(suite::TempDir dir) : dir_(std::move(dir)) {}
  const std::filesystem::path& root() const noexcept { return dir_.path(); }

 private:
  suite::TempDir dir_;
};

/// The path of the CLI under test that this suite was built against.
std::string_view cli_path() noexcept;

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

/// The bodies of the undelivered messages in <vrk_home>/zandlery/<inbox>/spool.db, oldest first;
/// empty when the spool is missing or unreadable. Never fails.
std::vector<std::string> undelivered_bodies(const std::filesystem::path& vrk_home,
                                            std::string_view inbox);

/// Whether a body is a file-drop event of kind commune or signoff.
bool is_commune_event(std::string_view body) noexcept;
bool is_signoff_event(std::string_view body) noexcept;

/// The CLI under test with this process's environment plus HOME, USERPROFILE, VRK_HOME and
/// VRK_TRAMPOLINE_GUARD for the home at `root`; no arguments, working directory or limit yet.
runner::Invocation cli_command(const std::filesystem::path& root);

/// The ten tests, sorted by name.
extern const std::array<harness::TestDescAndFn, 10> registry;

}  // namespace file_drop
