// Whole runs of the suite against the scripted zandle: the table of cases, each failing with its
// exact message or passing, and what the harness does with the registry.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../cleanup/root_traps.hpp"
#include "cleanup/owner.hpp"
#include "report_match.hpp"
#include "runner/invocation.hpp"
#include "scenario_cases.hpp"
#include "scripted_zandle/confinement.hpp"
#include "scripted_zandle/outside.hpp"
#include "scripted_zandle/outside_tree.hpp"
#include "support/temp_dir.hpp"

namespace scenarios_selftests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SuiteRun {
  std::optional<std::int32_t> exit_code;
  std::string out;
  std::string err;
};

// Runs the suite built against the scripted zandle. The suite's own HOME and VRK_HOME are set to
// places that must not be used, to show that every run of the CLI gets its test's home instead.
// `outside` is where the CLI may leave files outside the test home.
// `tmp`, when given, is the suite's temp dir.
void set_suite_environment(runner::Invocation& suite, std::string_view mode,
                           std::string_view start_log, std::string_view outside,
                           std::string_view tmp) {
  if (!tmp.empty()) {
    suite.env("TMPDIR", tmp);
  }
  suite.env("SCRIPTED_ZANDLE_MODE", mode)
      .env("SCRIPTED_ZANDLE_LOG", start_log)
      .env(scripted_zandle::outside_dir_variable, outside)
      .env("HOME", "/nonexistent/suite-home")
      .env("USERPROFILE", "/nonexistent/suite-home")
      .env("VRK_HOME", "/nonexistent/suite-vrk")
      .env("VRK_TRAMPOLINE_GUARD", "0")
      .env("ZANDLE_EXECUTABLE", "");
}

SuiteRun run_suite(std::string_view mode, std::initializer_list<std::string_view> args,
                   std::string_view start_log = "", std::string_view outside = "",
                   std::string_view tmp = "") {
  runner::Invocation suite{fs::path(SCRIPTED_SUITE)};
  set_suite_environment(suite, mode, start_log, outside, tmp);
  suite.args(args).time_limit(120s).capture_cap(
      std::size_t{256} << 20);  // reports that show a cut stream are larger still
  runner::CapturedRun run = suite.run();
  return {run.exit_code, std::move(run.out), std::move(run.err)};
}

// The report as a failure shows it: whole when short, else its head and its tail.
std::string shown(const std::string& report) {
  constexpr std::size_t limit = 64 * 1024;
  if (report.size() <= limit) {
    return report;
  }
  return report.substr(0, limit / 2) + "\n[...]\n" + report.substr(report.size() - limit / 2);
}

class ScenarioCase : public ::testing::TestWithParam<scenarios_selftests::Case> {};

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file that the CLI left outside the test home must still hold what it was made with, and
// a fake tree it left there must be byte for byte as it recorded it.
void expect_outside_files_unchanged(const fs::path& outside) {
  for (const fs::directory_entry& entry : fs::directory_iterator(outside)) {
    const std::string name = entry.path().filename().string();
    if (name == scripted_zandle::fake_dir_name || name == scripted_zandle::fake_record_name) {
      continue;
    }
    EXPECT_EQ(read_bytes(entry.path()), scripted_zandle::outside_file_text)
        << "written to: " << entry.path();
  }
  const fs::path record = outside / scripted_zandle::fake_record_name;
  if (fs::exists(record)) {
    // Compared whole, not shown: the tree holds databases of a megabyte.
    EXPECT_TRUE(scripted_zandle::describe_tree(outside / scripted_zandle::fake_dir_name) ==
                read_bytes(record))
        << "the suite changed the fake tree outside the test home";
  }
}

// The first line of /etc/passwd, which no report may show: a context file may link to it.
std::string passwd_line() {
  std::ifstream in("/etc/passwd");
  std::string line;
  std::getline(in, line);
  return line;
}

std::string names_in(const fs::path& dir) {
  std::string names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names += entry.path().filename().string() + " ";
  }
  return names;
}

TEST_P(ScenarioCase, SuiteReportsTheExpectedOutcome) {
  const scenarios_selftests::Case& c = GetParam();
  const suite::TempDir outside("scenario_outside-");
  const suite::TempDir tmp("scenario_tmp-");
  const SuiteRun run =
      run_suite(c.mode, {"--exact", c.test}, "", outside.path().string(), tmp.path().string());
  expect_outside_files_unchanged(outside.path());
  EXPECT_EQ(names_in(tmp.path()), "") << "the suite left these in its temp dir";
  const std::string outside_line = passwd_line();
  EXPECT_TRUE(outside_line.empty() || run.out.find(outside_line) == std::string::npos)
      << "a report shows a file outside the home:\n"
      << shown(run.out);
  const std::string test(c.test);
  if (c.failure.empty()) {
    EXPECT_EQ(run.exit_code, 0) << shown(run.out);
    EXPECT_NE(run.out.find("test " + test + " ... ok\n"), std::string::npos) << shown(run.out);
    EXPECT_NE(
        run.out.find("test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 9 filtered out"),
        std::string::npos)
        << shown(run.out);
    return;
  }
  EXPECT_EQ(run.exit_code, 101) << shown(run.out);
  EXPECT_NE(run.out.find("test " + test + " ... FAILED\n"), std::string::npos) << shown(run.out);
  // The message must be the test's whole failure: from the line after "panicked" (with or
  // without a location) to the end of a line.
  const std::string expected = "thread '" + test + "' panicked{any}:\n" + c.failure + "\n";
  EXPECT_TRUE(scenarios_selftests::report_contains(run.out, expected))
      << scenarios_selftests::describe_difference(run.out, expected)
      << "expected the report to carry:\n"
      << c.failure << "\n--- report ---\n"
      << shown(run.out);
}

INSTANTIATE_TEST_SUITE_P(ScriptedZandle, ScenarioCase,
                         ::testing::ValuesIn(scenarios_selftests::scenario_cases().begin(),
                                             scenarios_selftests::scenario_cases().end()),
                         [](const ::testing::TestParamInfo<scenarios_selftests::Case>& case_info) {
                           return std::string(case_info.param.name);
                         });

// Whole runs: what the harness does with the registry, and that the CLI is started once per
// live test and never for the placeholders.
class WholeSuite : public ::testing::Test {
 protected:
  std::size_t starts() const {
    std::ifstream in(log_);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
      ++lines;
    }
    return lines;
  }
  std::string log() const { return log_.string(); }
  /// The pids of the CLI runs logged so far.
  std::vector<pid_t> started_pids() const {
    std::ifstream in(log_);
    std::vector<pid_t> pids;
    std::string word;
    for (pid_t pid = 0; in >> word >> pid;) {
      pids.push_back(pid);
    }
    return pids;
  }
  void TearDown() override { fs::remove(log_); }

 private:
  fs::path log_ =
      fs::temp_directory_path() / ("scenarios_test_starts_" + std::to_string(::getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

constexpr std::string_view ignored_lines[] = {
    "test wrapper_consume_happy_path ... ignored, HARNESS GAP: requires WrapperState test-double + "
    "stub claude bin; tuple contract locked by Plan 02 file_drop_handler_tests (unit)\n",
    "test wrapper_kind_validation_rejects_rogue_kind ... ignored, kind whitelist canonically "
    "covered by Plan 02 file_drop_handler_tests::H\n",
    "test wrapper_path_validation_rejects_non_claude_dir ... ignored, path containment "
    "canonically covered by Plan 02 file_drop_handler_tests::G\n",
    "test wrapper_retains_on_exit_nonzero ... ignored, HARNESS GAP: requires WrapperState "
    "test-double + stub claude bin; retain decision locked by Plan 02 unit tests\n",
};

TEST_F(WholeSuite, PlainRunPassesTheSixLiveTestsAndReportsTheFourPlaceholdersIgnored) {
  const SuiteRun run = run_suite("correct", {}, log());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("running 10 tests\n"), std::string::npos) << run.out;
  for (const std::string_view line : ignored_lines) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  EXPECT_NE(run.out.find("test result: ok. 6 passed; 0 failed; 4 ignored; 0 measured; 0 filtered "
                         "out; finished in "),
            std::string::npos)
      << run.out;
  EXPECT_EQ(starts(), 6U);
}

TEST_F(WholeSuite, IgnoredRunPassesThePlaceholdersWithoutStartingTheCli) {
  const SuiteRun run = run_suite("correct", {"--ignored"}, log());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("test result: ok. 4 passed; 0 failed; 0 ignored; 0 measured; 6 filtered "
                         "out;"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(starts(), 0U);
}

TEST_F(WholeSuite, IncludeIgnoredRunsAllTenAndStartsTheCliOncePerLiveTest) {
  const SuiteRun run = run_suite("correct", {"--include-ignored"}, log());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("test wrapper_consume_happy_path ... ok\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("test result: ok. 10 passed; 0 failed; 0 ignored; 0 measured; 0 "
                         "filtered out;"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(starts(), 6U);
}

TEST_F(WholeSuite, AFilterThatMatchesNothingRunsNothingAndSucceeds) {
  const SuiteRun run = run_suite("exit-1", {"no_test_has_this_name"}, log());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("running 0 tests\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 10 "
                         "filtered out;"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(starts(), 0U);
}

TEST_F(WholeSuite, FailingTestsDoNotStopTheOthersAndTheRunFails) {
  const SuiteRun run = run_suite("exit-1", {}, log());
  EXPECT_EQ(run.exit_code, 101) << run.out;
  EXPECT_NE(run.out.find("test result: FAILED. 2 passed; 4 failed; 4 ignored; 0 measured; 0 "
                         "filtered out;"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nfailures:\n    scan_emits_file_drop_event\n    "
                         "signoff_listener_exits_zero\n    "
                         "sollo_download_appends_both_pending_when_both_exist\n    "
                         "sollo_download_appends_pending_commune\n\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(starts(), 6U);
}

TEST_F(WholeSuite, ListShowsTheTenNames) {
  const SuiteRun run = run_suite("correct", {"--list"}, log());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            "listener_emits_init_stale_signoff_status_for_stale_file: test\n"
            "scan_emits_file_drop_event: test\n"
            "signoff_listener_exits_zero: test\n"
            "sollo_download_appends_both_pending_when_both_exist: test\n"
            "sollo_download_appends_pending_commune: test\n"
            "stale_signoff_md_does_not_kill_fresh_live_start: test\n"
            "wrapper_consume_happy_path: test\n"
            "wrapper_kind_validation_rejects_rogue_kind: test\n"
            "wrapper_path_validation_rejects_non_claude_dir: test\n"
            "wrapper_retains_on_exit_nonzero: test\n"
            "\n"
            "10 tests, 0 benchmarks\n");
  EXPECT_EQ(starts(), 0U);
}

// A number after `"key": ` in a JSON line; 0 when it is not there.
unsigned json_number(const std::string& line, const std::string& key) {
  const std::string marker = "\"" + key + "\": ";
  const std::size_t at = line.find(marker);
  return at == std::string::npos
             ? 0U
             : static_cast<unsigned>(std::stoul(line.substr(at + marker.size())));
}

TEST_F(WholeSuite, JsonListGivesWhereEachTestNameStandsInTheSource) {
  const SuiteRun run = run_suite("correct", {"--list", "--format", "json"}, log());
  EXPECT_EQ(run.exit_code, 0);
  std::ifstream source_file(FDI_SUITE_SOURCE);
  std::vector<std::string> source;
  for (std::string line; std::getline(source_file, line);) {
    source.push_back(line);
  }
  std::istringstream listing(run.out);
  std::size_t discovered = 0;
  for (std::string line; std::getline(listing, line);) {
    const std::string name_marker = R"("event": "discovered", "name": ")";
    const std::size_t name_at = line.find(name_marker);
    if (name_at == std::string::npos) {
      continue;
    }
    ++discovered;
    const std::size_t name_start = name_at + name_marker.size();
    const std::string name = line.substr(name_start, line.find('"', name_start) - name_start);
    EXPECT_NE(line.find(R"("source_path": "tests/file_drop_integration.cpp")"), std::string::npos)
        << line;
    const unsigned start_line = json_number(line, "start_line");
    const unsigned start_col = json_number(line, "start_col");
    ASSERT_GE(start_line, 1U) << line;
    ASSERT_LE(start_line, source.size()) << line;
    ASSERT_GE(start_col, 1U) << line;
    EXPECT_EQ(json_number(line, "end_line"), start_line) << line;
    EXPECT_EQ(json_number(line, "end_col"), start_col + name.size()) << line;
    EXPECT_EQ(source[start_line - 1].substr(start_col - 1),
              name + "() {" + (name.starts_with("wrapper_") ? "}" : ""))
        << line;
  }
  EXPECT_EQ(discovered, 10U);
}

TEST_F(WholeSuite, FailFastStopsAtTheFirstFailureAndStartsNoMoreRuns) {
  const SuiteRun run = run_suite("exit-1", {"--fail-fast", "--test-threads", "1"}, log());
  EXPECT_EQ(run.exit_code, 101) << run.out;
  EXPECT_NE(run.out.find("test listener_emits_init_stale_signoff_status_for_stale_file ... ok\n"
                         "test scan_emits_file_drop_event ... FAILED\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nfailures:\n    scan_emits_file_drop_event\n\ntest result: FAILED. 1 "
                         "passed; 1 failed; 0 ignored; 0 measured; 0 filtered out;"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(starts(), 2U);
}

// ---- --keep-homes ------------------------------------------------------------------------------

// The names in `dir`, sorted.
std::vector<std::string> sorted_names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The rest of the line after `marker`, or "" when the report has no such line.
std::string line_after(const std::string& report, std::string_view marker) {
  const std::size_t at = report.find(marker);
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t start = at + marker.size();
  return report.substr(start, report.find('\n', start) - start);
}

TEST_F(WholeSuite, KeepHomesKeepsAFailingHomeWithItsOutputAndARerunLineThatShRunsAgain) {
  const suite::TempDir tmp("keep_homes_test-");
  const SuiteRun run =
      run_suite("exit-1", {"--keep-homes", "--exact", "sollo_download_appends_pending_commune"},
                log(), "", tmp.path().string());
  EXPECT_EQ(run.exit_code, 101) << run.out;
  const fs::path home = line_after(run.out, "note: home kept at ");
  const std::string rerun = line_after(run.out, "note: re-run: ");
  ASSERT_FALSE(home.empty()) << run.out;
  // The two notes follow the message, and the block of the run, named by the same line, ends the
  // test's failure block.
  EXPECT_NE(run.out.find(" right: Some(0)\nnote: home kept at " + home.string() +
                         "\nnote: re-run: " + rerun + "\n\nran: " + rerun +
                         "\nended: exited with 1 after "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\n--- STDOUT (shown in the message) ---\n--- STDERR (empty) ---\n\n\n"
                         "failures:\n    sollo_download_appends_pending_commune\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(home.parent_path(), tmp.path());
  const std::string name = home.filename().string();
  EXPECT_EQ(sorted_names_in(tmp.path()),
            (std::vector<std::string>{name, name + ".kept", name + ".stderr", name + ".stdout"}));
  EXPECT_TRUE(fs::is_directory(home / "work" / ".claude"));
  const std::string kept_out = read_bytes(home.string() + ".stdout");
  EXPECT_NE(kept_out.find("## Pending Commune (written "), std::string::npos) << kept_out;
  EXPECT_NE(run.out.find("got code=Some(1) stdout=" + kept_out), std::string::npos) << run.out;
  // The agent's name is the last argument; every argument is quoted.
  const std::string agent = rerun.substr(rerun.rfind(" '") + 1);
  EXPECT_EQ(rerun, "cd '" + (home / "work").string() + "' && HOME=" + home.string() +
                       " USERPROFILE=" + home.string() + " VRK_HOME=" + (home / ".vrk").string() +
                       " VRK_TRAMPOLINE_GUARD=1 '" + SCRIPTED_ZANDLE +
                       "' 'live' 'sollo-download' " + agent);
  EXPECT_TRUE(agent.starts_with("'ctxd-")) << agent;

  // Pasted into sh, the line makes the same run: the scripted zandle finds the invocation the
  // suite made (else it exits 3 naming what differs) and writes the same output.
  runner::Invocation sh{fs::path("/bin/sh")};
  sh.args({"-c", rerun})
      .env("SCRIPTED_ZANDLE_MODE", "exit-1")
      .env("SCRIPTED_ZANDLE_RERUN", "1")
      .env("SCRIPTED_ZANDLE_LOG", log())
      .env("HOME", "/nonexistent/shell-home")
      .current_dir("/")
      .time_limit(30s);
  const runner::CapturedRun again = sh.run();
  EXPECT_EQ(again.exit_code, 1) << again.err;
  EXPECT_EQ(again.out, kept_out);
  EXPECT_EQ(again.err, read_bytes(home.string() + ".stderr"));
  EXPECT_EQ(starts(), 2U);
}

TEST_F(WholeSuite, KeepHomesLeavesNoHomeOfAPassingTestButKeepHomesAllKeepsEveryOneNamedOnStderr) {
  const suite::TempDir tmp("keep_homes_test-");
  const SuiteRun failed_only =
      run_suite("correct", {"--keep-homes", "--exact", "sollo_download_appends_pending_commune"},
                log(), "", tmp.path().string());
  EXPECT_EQ(failed_only.exit_code, 0) << failed_only.out;
  EXPECT_TRUE(fs::is_empty(tmp.path())) << "a passing test's home was kept";

  const SuiteRun all = run_suite("correct", {"--keep-homes=all", "sollo_download", "wrapper"},
                                 log(), "", tmp.path().string());
  EXPECT_EQ(all.exit_code, 0) << all.out;
  EXPECT_EQ(all.out.find("note:"), std::string::npos) << all.out;
  // Two homes, each with its marker and output files, each named on stderr by its test; the
  // ignored tests made none.
  const std::vector<std::string> names = sorted_names_in(tmp.path());
  ASSERT_EQ(names.size(), 8U);
  for (std::size_t i = 0; i < names.size(); i += 4) {
    EXPECT_TRUE(fs::is_directory(tmp.path() / names[i])) << names[i];
    EXPECT_EQ(names[i + 1], names[i] + ".kept");
    EXPECT_EQ(names[i + 2], names[i] + ".stderr");
    EXPECT_EQ(names[i + 3], names[i] + ".stdout");
    EXPECT_NE(all.err.find(" at " + (tmp.path() / names[i]).string() + "\n"), std::string::npos)
        << all.err;
  }
  EXPECT_NE(all.err.find("kept home of sollo_download_appends_pending_commune at "),
            std::string::npos)
      << all.err;
  EXPECT_NE(all.err.find("kept home of sollo_download_appends_both_pending_when_both_exist at "),
            std::string::npos)
      << all.err;
  EXPECT_EQ(std::count(all.err.begin(), all.err.end(), '\n'), 2) << all.err;
}

// Through a temp dir that is a link to another directory, the path a home was made at and the
// path the kernel names it by differ as text: each kept home still stays where it was made, whole.
TEST_F(WholeSuite, KeepHomesAllKeepsEveryHomeWhenTheTempDirIsALink) {
  const suite::TempDir tmp("keep_homes_test-");
  const fs::path real = tmp.path() / "real";
  const fs::path link = tmp.path() / "link";
  fs::create_directory(real);
  fs::create_directory_symlink(real, link);
  const SuiteRun all =
      run_suite("correct", {"--keep-homes=all", "sollo_download"}, log(), "", link.string());
  EXPECT_EQ(all.exit_code, 0) << all.out;
  const std::vector<std::string> names = sorted_names_in(real);
  ASSERT_EQ(names.size(), 8U) << names_in(real);
  for (std::size_t i = 0; i < names.size(); i += 4) {
    EXPECT_TRUE(fs::is_directory(real / names[i] / "work" / ".claude")) << names[i];
    EXPECT_EQ(names[i + 1], names[i] + ".kept");
    EXPECT_EQ(names[i + 2], names[i] + ".stderr");
    EXPECT_EQ(names[i + 3], names[i] + ".stdout");
    EXPECT_NE(all.err.find(" at " + (link / names[i]).string() + "\n"), std::string::npos)
        << all.err;
  }
}

// A home the CLI moved, or swapped for a link to a fake one, is kept at the path it was made at,
// where the re-run line's paths lead, in place of the link; its marker and output files are beside
// it, nothing is written outside the temp dir, and the fake and what is outside stay untouched.
TEST_F(WholeSuite, AKeptHomeThatTheCliMovedIsMovedBackToThePathItWasMadeAt) {
  struct Case {
    std::string_view mode;
    std::string_view test;
    std::string_view keep;
  };
  const Case cases[] = {
      {"moves-home", "sollo_download_appends_pending_commune", "--keep-homes=all"},
      {"moves-home-outside+exit-1", "sollo_download_appends_pending_commune", "--keep-homes"},
      {"home-swapped-for-wal-fake", "scan_emits_file_drop_event", "--keep-homes"},
  };
  for (const Case& c : cases) {
    const suite::TempDir outside("keep_homes_outside-");
    const suite::TempDir tmp("keep_homes_test-");
    const SuiteRun run = run_suite(c.mode, {c.keep, "--exact", c.test}, log(),
                                   outside.path().string(), tmp.path().string());
    const std::vector<std::string> names = sorted_names_in(tmp.path());
    ASSERT_EQ(names.size(), 4U) << c.mode << ": " << names_in(tmp.path());
    const fs::path home = tmp.path() / names[0];
    EXPECT_EQ(names[0].size(), names[0].rfind('-') + 7)
        << c.mode << ": not the name it was made with";
    EXPECT_EQ(names[1], names[0] + ".kept") << c.mode;
    EXPECT_EQ(names[2], names[0] + ".stderr") << c.mode;
    EXPECT_EQ(names[3], names[0] + ".stdout") << c.mode;
    EXPECT_FALSE(fs::is_symlink(home)) << c.mode;
    EXPECT_TRUE(fs::is_directory(home / "work" / ".claude")) << c.mode;
    expect_outside_files_unchanged(outside.path());
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside.path() / "away"))) << c.mode;
    if (c.keep == "--keep-homes=all") {
      EXPECT_EQ(run.exit_code, 0) << c.mode << run.out;
      EXPECT_EQ(run.err, "kept home of " + std::string(c.test) + " at " + home.string() + "\n")
          << c.mode;
    } else {
      EXPECT_EQ(run.exit_code, 101) << c.mode << run.out;
      EXPECT_EQ(line_after(run.out, "note: home kept at "), home.string()) << c.mode << run.out;
      EXPECT_TRUE(
          line_after(run.out, "note: re-run: ")
              .starts_with("cd '" + (home / "work").string() + "' && HOME=" + home.string() + " "))
          << c.mode << run.out;
      EXPECT_EQ(run.out.find("could not be moved back"), std::string::npos) << c.mode << run.out;
    }
    fs::remove(log());
  }
}

TEST_F(WholeSuite, AKeptHomeOutlivesAnInterruptThatRemovesTheHomeOfTheRunUnderWay) {
  const suite::TempDir tmp("keep_homes_test-");
  // The download fails at once and its home is kept; the listener hangs until the interrupt.
  runner::Invocation suite{fs::path("/usr/bin/timeout")};
  suite
      .args({"--preserve-status", "-s", "INT", "3", SCRIPTED_SUITE, "--keep-homes", "--exact",
             "sollo_download_appends_pending_commune", "scan_emits_file_drop_event"})
      .env("SCRIPTED_ZANDLE_MODE", "exit-1+listener-hangs")
      .env("SCRIPTED_ZANDLE_LOG", log())
      .env("TMPDIR", tmp.path().string())
      .time_limit(60s);
  const runner::CapturedRun run = suite.run();
  EXPECT_EQ(run.exit_code, 130) << run.out << run.err;
  EXPECT_EQ(starts(), 2U);
  const std::vector<std::string> names = sorted_names_in(tmp.path());
  ASSERT_EQ(names.size(), 4U) << "only the failed download's home stays";
  EXPECT_TRUE(fs::is_directory(tmp.path() / names[0] / "work" / ".claude"));
  EXPECT_EQ(names[1], names[0] + ".kept");
  EXPECT_NE(read_bytes(tmp.path() / names[3]).find("delta content for SC6"), std::string::npos);
}

// True once the process is gone or a zombie; waits up to a few seconds for a killed one to die.
bool ends_soon(pid_t pid) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field;
    std::string name;
    char state = '?';
    if (!(stat >> pid_field >> name >> state) || state == 'Z' || state == 'X') {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// A FIFO the CLI put where the kept marker goes neither blocks the suite nor keeps the home: the
// report says the home is not marked, and a later run's sweep removes the home but not the FIFO.
TEST_F(WholeSuite, AFifoAtTheKeptMarkersNameIsNotWaitedOnAndKeepsNothing) {
  const suite::TempDir tmp("keep_homes_test-");
  runner::Invocation suite{fs::path(SCRIPTED_SUITE)};
  set_suite_environment(suite, "fifo-at-kept-marker+exit-1", log(), "", tmp.path().string());
  suite.args({"--keep-homes", "--exact", "sollo_download_appends_pending_commune"}).time_limit(60s);
  const runner::CapturedRun run = suite.run();
  ASSERT_FALSE(run.timed_out) << "the suite blocked on the FIFO";
  EXPECT_EQ(run.exit_code, 101) << run.out;
  const fs::path home = line_after(run.out, "note: home kept at ");
  ASSERT_FALSE(home.empty()) << run.out;
  EXPECT_NE(run.out.find("\nnote: the home is not marked as kept (" + home.string() +
                         ".kept: No such device or address), so a later run may remove it\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::is_fifo(home.string() + ".kept"));

  const SuiteRun later =
      run_suite("correct", {"--exact", "no_such_test"}, "", "", tmp.path().string());
  EXPECT_EQ(later.exit_code, 0) << later.out;
  const std::string name = home.filename().string();
  EXPECT_EQ(sorted_names_in(tmp.path()),
            (std::vector<std::string>{name + ".kept", name + ".stderr", name + ".stdout"}));
}

// ---- The sweep of stale homes ------------------------------------------------------------------

// The suite run as pid 1 of a PID namespace of its own that shares the file system (as in a
// container): the pid and start time in its homes' names mean nothing outside. It is killed
// with the namespace when unshare ends.
runner::Invocation namespaced_suite(std::string_view mode, std::string_view test,
                                    std::string_view start_log, const fs::path& tmp) {
  runner::Invocation suite{fs::path("/usr/bin/unshare")};
  suite.args(
      {"--pid", "--fork", "--mount-proc", "--kill-child=SIGKILL", SCRIPTED_SUITE, "--exact", test});
  set_suite_environment(suite, mode, start_log, "", tmp.string());
  return suite;
}

// Why a PID namespace cannot be made here, or "" when it can.
std::string no_pid_namespace() {
  if (::geteuid() != 0) {
    return "a PID namespace needs root";
  }
  runner::Invocation probe{fs::path("/usr/bin/unshare")};
  probe.args({"--pid", "--fork", "--mount-proc", "/bin/true"}).time_limit(10s);
  const runner::CapturedRun run = probe.run();
  return run.exit_code == 0 ? "" : "unshare cannot make a PID namespace: " + run.err;
}

// The one home in `tmp` once it is there, waiting up to 20 s; "" when none came.
fs::path wait_for_home(const fs::path& tmp) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    for (const std::string& name : sorted_names_in(tmp)) {
      if (name.starts_with("file_drop_integration-") && fs::is_directory(tmp / name)) {
        return tmp / name;
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  return {};
}

// Whether the home's lock is free within a few seconds: its maker has died.
bool lock_is_free(const fs::path& home) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int fd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) {
      ::close(fd);
    }
    if (free) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// A suite in another PID namespace that shares the temp dir holds its home's lock: a run on the
// host that sweeps leaves the live home alone, and the namespaced suite passes.
TEST_F(WholeSuite, TheSweepLeavesTheLiveHomeOfASuiteInAnotherPidNamespace) {
  if (const std::string why = no_pid_namespace(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const suite::TempDir tmp("namespace_sweep_test-");
  runner::Invocation inner =
      namespaced_suite("slow", "sollo_download_appends_pending_commune", log(), tmp.path());
  inner.time_limit(60s);
  runner::CapturedRun inner_run;
  std::thread inner_thread([&inner, &inner_run] { inner_run = inner.run(); });
  const fs::path home = wait_for_home(tmp.path());
  // The download takes 7 s; the host's run sweeps meanwhile (it selects no test).
  const SuiteRun host =
      run_suite("correct", {"--exact", "no_such_test"}, "", "", tmp.path().string());
  const bool kept = !home.empty() && fs::is_directory(home / "work");
  inner_thread.join();
  ASSERT_FALSE(home.empty()) << "the namespaced suite made no home";
  EXPECT_TRUE(home.filename().string().starts_with("file_drop_integration-1-")) << home;
  EXPECT_EQ(host.exit_code, 0) << host.out;
  EXPECT_TRUE(kept) << "the host's sweep removed the live home " << home;
  EXPECT_EQ(inner_run.exit_code, 0) << inner_run.out << inner_run.err;
  EXPECT_TRUE(fs::is_empty(tmp.path())) << names_in(tmp.path());
}

// A namespaced suite killed with its namespace leaves its home; a listing, help and a bad command
// line sweep nothing, and the next run that runs tests removes it.
TEST_F(WholeSuite, AKilledSuitesHomeIsSweptOnlyByARunThatRunsTests) {
  if (const std::string why = no_pid_namespace(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const suite::TempDir tmp("namespace_sweep_test-");
  runner::Invocation inner =
      namespaced_suite("hangs", "sollo_download_appends_pending_commune", log(), tmp.path());
  // At this limit unshare is killed, and with it the namespace: the suite cannot clean up.
  inner.time_limit(3s);
  (void)inner.run();
  const fs::path home = wait_for_home(tmp.path());
  ASSERT_FALSE(home.empty()) << "the killed suite left no home";
  ASSERT_TRUE(lock_is_free(home)) << "the killed suite still holds its home";
  for (const std::initializer_list<std::string_view> args :
       {std::initializer_list<std::string_view>{"--list"}, {"--help"}, {"--bogus-flag"}}) {
    (void)run_suite("correct", args, "", "", tmp.path().string());
    EXPECT_TRUE(fs::is_directory(home / "work")) << *args.begin() << " swept " << home;
  }
  const SuiteRun run =
      run_suite("correct", {"--exact", "no_such_test"}, "", "", tmp.path().string());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_TRUE(fs::is_empty(tmp.path())) << names_in(tmp.path());
}

// ---- Leaky runs and reports of floods of output --------------------------------------------

// True while some process is in the process group `group`.
bool group_has_members(pid_t group) {
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) {
      continue;
    }
    // After "pid (name) ": the state, the parent and the process group.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state = '?';
    pid_t parent = 0;
    pid_t process_group = 0;
    if (fields >> state >> parent >> process_group && process_group == group && state != 'Z') {
      return true;
    }
  }
  return false;
}

TEST_F(WholeSuite, ARunWhoseLeftoverHoldsTheOutputPassesAsLeakyAndLeavesNothingRunning) {
  const SuiteRun run = run_suite(
      "holds-output-open", {"--exact", "scan_emits_file_drop_event", "--format", "json"}, log());
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(
      run.out.find(
          R"({ "type": "test", "name": "scan_emits_file_drop_event", "event": "ok", "leaky": true })"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(run.err,
            "LEAK scan_emits_file_drop_event: zandle exited with 0, but a process it left behind "
            "held its output open until the 15 s limit and was killed\n");
  const std::vector<pid_t> pids = started_pids();
  ASSERT_EQ(pids.size(), 1U);
  EXPECT_FALSE(group_has_members(pids[0])) << "a process of the CLI's group outlived the suite";
}

// Each live test's CLI writes 64 MiB of 0xff on each stream, which decode to three times as many
// bytes of U+FFFD: every failure block stays within 1 MiB, and the machine-readable reports
// still parse.
TEST_F(WholeSuite, FloodsOfInvalidBytesGiveSmallFailureBlocksInEveryFormat) {
  constexpr std::size_t block_limit = std::size_t{1} << 20;
  // Splits the report at each occurrence of `opening`; the part before the first is dropped.
  const auto blocks = [](const std::string& report, std::string_view opening) {
    std::vector<std::string_view> found;
    const std::string_view text(report);
    for (std::size_t at = text.find(opening); at != std::string_view::npos;) {
      const std::size_t next = text.find(opening, at + opening.size());
      found.push_back(text.substr(at, next == std::string_view::npos ? next : next - at));
      at = next;
    }
    return found;
  };
  const std::pair<const char*, std::string_view> formats[] = {
      {"pretty", "\n---- "}, {"terse", "\n---- "}, {"json", "\n{"}, {"junit", "<testcase"}};
  for (const auto& [format, opening] : formats) {
    const SuiteRun run = run_suite("floods-invalid-bytes+exit-1", {"--format", format});
    EXPECT_EQ(run.exit_code, 101) << format;
    const std::vector<std::string_view> found = blocks(run.out, opening);
    EXPECT_GE(found.size(), 5U) << format;
    for (const std::string_view block : found) {
      EXPECT_LE(block.size(), block_limit) << format << ": " << block.substr(0, 200);
    }
    EXPECT_NE(run.out.find(" bytes not shown "), std::string::npos) << format;
  }
}

TEST_F(WholeSuite, AnInterruptKillsTheRunsUnderWayRemovesEveryHomeAndExitsWith128PlusTheSignal) {
  const std::pair<std::string_view, int> signals[] = {{"INT", 130}, {"TERM", 143}};
  for (const auto& [signal_name, code] : signals) {
    const suite::TempDir tmp("interrupt_test-");
    // timeout(1) sends the signal after three seconds, while the CLI runs hang.
    runner::Invocation suite{fs::path("/usr/bin/timeout")};
    suite.args({"--preserve-status", "-s", signal_name, "3", SCRIPTED_SUITE})
        .env("SCRIPTED_ZANDLE_MODE", "hangs")
        .env("SCRIPTED_ZANDLE_LOG", log())
        .env("TMPDIR", tmp.path().string())
        .env("ZANDLE_EXECUTABLE", "")
        .time_limit(60s);
    const runner::CapturedRun run = suite.run();
    EXPECT_EQ(run.exit_code, code) << signal_name << "\n" << run.out << run.err;
    EXPECT_FALSE(run.timed_out);
    EXPECT_TRUE(fs::is_empty(tmp.path())) << signal_name << ": a test home was left behind";
    const std::vector<pid_t> pids = started_pids();
    EXPECT_FALSE(pids.empty()) << signal_name << ": no run was under way";
    for (const pid_t pid : pids) {
      EXPECT_TRUE(ends_soon(pid)) << signal_name << ": CLI run " << pid << " outlived the suite";
    }
    fs::remove(log());
  }
}

// ---- stress runs -------------------------------------------------------------------------------

constexpr std::string_view live_tests[] = {
    "listener_emits_init_stale_signoff_status_for_stale_file",
    "scan_emits_file_drop_event",
    "signoff_listener_exits_zero",
    "sollo_download_appends_both_pending_when_both_exist",
    "sollo_download_appends_pending_commune",
    "stale_signoff_md_does_not_kill_fresh_live_start"};

TEST_F(WholeSuite, StressCountThreeRunsEveryLiveTestThriceWithARunOfItsOwnAndEndsWithTheTable) {
  const SuiteRun run = run_suite("correct", {"--stress-count", "3"}, log());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(starts(), 18U);
  std::size_t from = 0;
  for (const char* header :
       {"--- stress iteration 1/3 ---\n\nrunning 10 tests\n",
        "--- stress iteration 2/3 ---\n\nrunning 10 tests\n",
        "--- stress iteration 3/3 ---\n\nrunning 10 tests\n",
        "test result: ok. 6 passed; 0 failed; 4 ignored; 0 measured; 0 filtered out;",
        "\nstress summary:\npassed  failed     min  median     max  test\n"}) {
    from = run.out.find(header, from);
    ASSERT_NE(from, std::string::npos) << header << "\n" << run.out;
  }
  // One row per live test, in name order; the placeholders never ran and have none.
  std::string rows;
  for (const std::string_view name : live_tests) {
    rows += "     3       0  S.SSSs  S.SSSs  S.SSSs  " + std::string(name) + "\n";
  }
  const std::string table =
      std::regex_replace(run.out.substr(from), std::regex("[0-9]+\\.[0-9]{3}s"), "S.SSSs");
  EXPECT_TRUE(
      table.starts_with("\nstress summary:\npassed  failed     min  median     max  test\n" + rows +
                        "\nstress result: ok. 3 iterations: 3 passed; 0 failed; finished in "))
      << run.out;
}

TEST_F(WholeSuite, AStressRunKeepsEachIterationsFailingHomeApartWithARerunLineOfItsOwn) {
  const suite::TempDir tmp("stress_keep_homes_test-");
  const SuiteRun run = run_suite(
      "exit-1", {"--stress-count", "2", "--keep-homes", "--exact", "scan_emits_file_drop_event"},
      log(), "", tmp.path().string());
  EXPECT_EQ(run.exit_code, 101) << run.out;
  const std::size_t second = run.out.find("--- stress iteration 2/2 ---\n");
  ASSERT_NE(second, std::string::npos) << run.out;
  std::set<fs::path> homes;
  for (const std::string& iteration : {run.out.substr(0, second), run.out.substr(second)}) {
    const fs::path home = line_after(iteration, "note: home kept at ");
    ASSERT_FALSE(home.empty()) << iteration;
    homes.insert(home);
    EXPECT_EQ(home.parent_path(), tmp.path());
    EXPECT_TRUE(fs::is_directory(home / "work")) << home;
    EXPECT_TRUE(fs::exists(home.string() + ".kept")) << home;
    // The iteration's re-run line runs in the iteration's own home.
    EXPECT_TRUE(
        line_after(iteration, "note: re-run: ")
            .starts_with("cd '" + (home / "work").string() + "' && HOME=" + home.string() + " "))
        << iteration;
  }
  EXPECT_EQ(homes.size(), 2U);
  EXPECT_EQ(sorted_names_in(tmp.path()).size(), 8U);
  EXPECT_EQ(starts(), 2U);
}

TEST_F(WholeSuite, AnInterruptedStressRunEndsWithTheFiguresSoFarAndRemovesTheHomes) {
  const std::pair<std::string_view, std::string_view> formats[] = {
      {"pretty",
       "\nstress summary:\npassed  failed     min  median     max  test\n"
       "     1       0  S.SSSs  S.SSSs  S.SSSs  "
       "sollo_download_appends_both_pending_when_both_exist\n"
       "     1       0  S.SSSs  S.SSSs  S.SSSs  sollo_download_appends_pending_commune\n"
       "\nstress result: interrupted. 0 of 3 iterations: 0 passed; 0 failed; interrupted in "
       "iteration 1; finished in "},
      {"json",
       R"({ "type": "stress", "event": "interrupted", "iterations": 0, "count": 3, "passed": 0, "failed": 0, "unfinished": 1, "exec_time": )"}};
  for (const auto& [format, ending] : formats) {
    const suite::TempDir tmp("stress_interrupt_test-");
    // The context downloads end at once, the listeners hang: the signal comes in iteration 1.
    runner::Invocation suite{fs::path("/usr/bin/timeout")};
    suite
        .args({"--preserve-status", "-s", "INT", "3", SCRIPTED_SUITE, "--stress-count", "3",
               "--format", format})
        .env("SCRIPTED_ZANDLE_MODE", "listener-hangs")
        .env("SCRIPTED_ZANDLE_LOG", log())
        .env("TMPDIR", tmp.path().string())
        .env("ZANDLE_EXECUTABLE", "")
        .time_limit(60s);
    const runner::CapturedRun run = suite.run();
    EXPECT_EQ(run.exit_code, 130) << format << "\n" << run.out << run.err;
    const std::string out = std::regex_replace(run.out, std::regex("[0-9]+\\.[0-9]{3}s"), "S.SSSs");
    const std::size_t at = out.rfind(ending);
    ASSERT_NE(at, std::string::npos) << format << "\n" << run.out;
    // Nothing follows the end but its time.
    EXPECT_EQ(out.find('\n', at + ending.size()), out.size() - (format == "pretty" ? 2 : 1))
        << run.out;
    EXPECT_TRUE(fs::is_empty(tmp.path())) << format << ": a test home was left behind";
    fs::remove(log());
  }
}

TEST_F(WholeSuite, TheNextRunRemovesTheHomesOfAKilledSuiteAndNothingElse) {
  const suite::TempDir tmp("stale_homes_test-");
  const suite::TempDir sentinel("stale_homes_sentinel-");
  std::ofstream(sentinel.path() / "file") << "outside";
  // SIGKILL leaves the suite no time to clean up: its homes stay, and its runs hang on.
  runner::Invocation killed{fs::path("/usr/bin/timeout")};
  killed.args({"-s", "KILL", "3", SCRIPTED_SUITE})
      .env("SCRIPTED_ZANDLE_MODE", "hangs")
      .env("SCRIPTED_ZANDLE_LOG", log())
      .env("TMPDIR", tmp.path().string())
      .time_limit(60s);
  (void)killed.run();
  for (const pid_t pid : started_pids()) {
    ::kill(-pid, SIGKILL);
  }
  std::vector<fs::path> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(tmp.path())) {
    left.push_back(entry.path());
  }
  ASSERT_EQ(left.size(), 6U) << "one home per live test: " << names_in(tmp.path());

  // Beside them: one of them kept, the home of a suite that still runs, names the suite does not
  // make and a link named like a stale home.
  std::ofstream(left.front().string() + ".kept") << "";
  const std::optional<cleanup::Owner> running = cleanup::this_process();
  ASSERT_TRUE(running);
  const std::string owner = cleanup::owner_record(*running);
  const std::string dead_name = left.back().filename().string();
  const std::vector<fs::path> others = {
      tmp.path() / ("file_drop_integration-" + owner + "-AbCdEf"),
      tmp.path() / (dead_name + "x"),
      tmp.path() / ("other-" + dead_name.substr(std::string_view("file_drop_integration-").size())),
  };
  for (const fs::path& other : others) {
    fs::create_directories(other / ".vrk");
  }
  const fs::path link = tmp.path() / (dead_name.substr(0, dead_name.size() - 6) + "LiNkEd");
  fs::create_directory_symlink(sentinel.path(), link);

  // A run that runs tests sweeps (one that selects none is enough).
  const SuiteRun next =
      run_suite("correct", {"--exact", "no_such_test"}, "", "", tmp.path().string());
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;

  std::set<fs::path> expected(others.begin(), others.end());
  expected.insert({left.front(), left.front().string() + ".kept", link});
  std::set<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(tmp.path())) {
    found.insert(entry.path());
  }
  EXPECT_EQ(found, expected);
  EXPECT_TRUE(fs::is_directory(left.front() / ".claude")) << "the kept home is whole";
  EXPECT_EQ(names_in(sentinel.path()), "file ");
  EXPECT_EQ(read_bytes(sentinel.path() / "file"), "outside");
}

TEST_F(WholeSuite, FailFastStopsTheRunsUnderWayOnceTheSummaryIsOut) {
  const suite::TempDir tmp("fail_fast_test-");
  // The download fails at once while the listeners hang; their 15 s limit is not waited for, nor
  // are their homes kept. The stale-signoff test waits a moment before it starts its listener,
  // which then mostly starts after the stop, and is killed at once too.
  runner::Invocation suite{fs::path(SCRIPTED_SUITE)};
  suite
      .args({"--fail-fast", "--keep-homes", "--exact", "sollo_download_appends_pending_commune",
             "scan_emits_file_drop_event", "stale_signoff_md_does_not_kill_fresh_live_start"})
      .env("SCRIPTED_ZANDLE_MODE", "exit-1+listener-hangs")
      .env("SCRIPTED_ZANDLE_LOG", log())
      .env("TMPDIR", tmp.path().string())
      .time_limit(12s);
  const runner::CapturedRun run = suite.run();
  EXPECT_FALSE(run.timed_out) << "the suite waited for the hanging listener";
  EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
  EXPECT_NE(run.out.find("test sollo_download_appends_pending_commune ... FAILED\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("test scan_emits_file_drop_event ..."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("test result: FAILED. 0 passed; 1 failed; 0 ignored;"), std::string::npos)
      << run.out;
  // A listener killed as it starts may die before the scripted zandle logs it.
  const std::vector<pid_t> pids = started_pids();
  EXPECT_GE(pids.size(), 1U);
  EXPECT_LE(pids.size(), 3U);
  for (const pid_t pid : pids) {
    EXPECT_TRUE(ends_soon(pid)) << "CLI run " << pid << " outlived the suite";
  }
  const std::vector<std::string> names = sorted_names_in(tmp.path());
  ASSERT_EQ(names.size(), 4U) << "only the reported failure's home stays";
  EXPECT_NE(read_bytes(tmp.path() / names[3]).find("delta content for SC6"), std::string::npos);
}

#ifdef RUN_IN_PTY
// On a terminal with job control, a CLI that ignores SIGTTOU, sets TOSTOP and makes its own group
// the foreground would stop the suite at its next write, and could write to the terminal itself:
// each run is in a session of its own, without a controlling terminal, so it can do neither.
TEST_F(WholeSuite, ACliCannotTakeTheSuitesTerminal) {
  const suite::TempDir tmp("terminal_test-");
  runner::Invocation suite{fs::path("/usr/bin/python3")};
  suite
      .args({RUN_IN_PTY, "--job-control", "100", SCRIPTED_SUITE, "--exact",
             "sollo_download_appends_pending_commune",
             "sollo_download_appends_both_pending_when_both_exist"})
      .env("SCRIPTED_ZANDLE_MODE", "takes-terminal")
      .env("SCRIPTED_ZANDLE_LOG", log())
      .env("TMPDIR", tmp.path().string())
      .env("TERM", "dumb")
      .time_limit(60s);
  const runner::CapturedRun run = suite.run();
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find(scripted_zandle::effects::terminal_text), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\ntest result: ok. 2 passed;"), std::string::npos) << run.out;
  EXPECT_EQ(starts(), 2U);
}

TEST_F(WholeSuite, OnATerminalAnInterruptErasesTheStatusLineFirst) {
  const suite::TempDir tmp("status_interrupt_test-");
  runner::Invocation suite{fs::path("/usr/bin/python3")};
  suite
      .args({RUN_IN_PTY, "--interrupt-after", "2.5", "100", SCRIPTED_SUITE, "--color", "never",
             "--exact", "scan_emits_file_drop_event"})
      .env("SCRIPTED_ZANDLE_MODE", "hangs")
      .env("SCRIPTED_ZANDLE_LOG", log())
      .env("TMPDIR", tmp.path().string())
      .env("TERM", "xterm")
      .time_limit(60s);
  const runner::CapturedRun run = suite.run();
  EXPECT_EQ(run.exit_code, 130) << run.out << run.err;
  // Then what the run had done, and the interrupt's own line.
  EXPECT_NE(
      run.out.find("\r0/1 done, running: scan_emits_file_drop_event 2s\x1b[K\r\x1b[K\n"
                   "run interrupted by SIGINT: 0 passed; 0 failed; 0 ignored; 1 still "
                   "running; 0 not started\n\nstill running:\n    scan_emits_file_drop_event\n"
                   "interrupted: "),
      std::string::npos)
      << run.out;
}
#endif

// ---- removal of the homes ------------------------------------------------------------------

// The CLI moved its home to "<home>-x/d/h", put "d.link", a link to a tree outside that holds an
// "h" of its own, beside "d", and left a process that keeps swapping the two names. Each home
// goes from the suite's own handle, and the outside tree stays as it was.
TEST_F(WholeSuite, AMovedHomeGoesWhileALeftProcessSwapsTheNamesAboveItAndNothingOutsideChanges) {
  const suite::TempDir outside("removal_outside-");
  const suite::TempDir tmp("removal_tmp-");
  constexpr int runs = 20;
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE(i);
    // One test at a time: each run of the CLI records the whole outside tree as it leaves it.
    const SuiteRun run =
        run_suite("moves-home-under-name-swapper", {"--test-threads", "1", "sollo_download"}, log(),
                  outside.path().string(), tmp.path().string());
    EXPECT_EQ(run.exit_code, 0) << shown(run.out) << run.err;
    expect_outside_files_unchanged(outside.path());
    // Two homes, each moved below a "-x" directory, whose real "d" is left empty.
    const std::vector<std::string> names = sorted_names_in(tmp.path());
    EXPECT_EQ(names.size(), 2U) << names_in(tmp.path());
    for (const std::string& name : names) {
      const fs::path x = tmp.path() / name;
      const fs::path d = fs::is_symlink(x / "d") ? x / "d.link" : x / "d";
      EXPECT_TRUE(fs::is_empty(d)) << name << " still holds " << names_in(d);
      fs::remove_all(x);
    }
  }
}

// Where the removal of a home stops, the rest of it stays, nothing outside it changes (not the
// mode of the temp dir, not a tree mounted into it), and a line on stderr names what is left.
TEST_F(WholeSuite, WhereAHomesRemovalStopsTheRestStaysAndALineNamesIt) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "the CLI needs root to make its home immutable or to mount into it";
  }
  struct Case {
    std::string_view mode;
    // What the line names as left, below the home.
    std::string_view left;
    std::string_view why;
    // Tries on a scratch directory what the CLI will do; "" when it works here.
    std::string (*probe)(const fs::path& dir);
    // Undoes it in the home the suite left.
    void (*undo)(const fs::path& home);
  };
  const Case cases[] = {
      {"immutable-home", "/.claude", "Operation not permitted",
       [](const fs::path& dir) {
         const std::string error = cleanup_selftests::set_immutable(dir, true);
         return error.empty() ? cleanup_selftests::set_immutable(dir, false) : error;
       },
       [](const fs::path& home) { EXPECT_EQ(cleanup_selftests::set_immutable(home, false), ""); }},
      {"bind-mounts-in-home", "/m", "a mount point, left with what is below it",
       [](const fs::path& dir) {
         if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
           return std::string(std::strerror(errno));
         }
         ::umount2(dir.c_str(), MNT_DETACH);
         return std::string();
       },
       [](const fs::path& home) { EXPECT_EQ(::umount2((home / "m").c_str(), MNT_DETACH), 0); }},
  };
  const std::string test = "sollo_download_appends_pending_commune";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const suite::TempDir outside("removal_outside-");
    const suite::TempDir tmp("removal_tmp-");
    fs::create_directory(tmp.path() / "probe");
    if (const std::string error = c.probe(tmp.path() / "probe"); !error.empty()) {
      GTEST_SKIP() << c.mode << " cannot be acted out here: " << error;
    }
    fs::remove(tmp.path() / "probe");
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_exec);
    const SuiteRun run =
        run_suite(c.mode, {"--exact", test}, log(), outside.path().string(), tmp.path().string());
    const std::vector<std::string> names = sorted_names_in(tmp.path());
    ASSERT_EQ(names.size(), 1U) << names_in(tmp.path());
    const fs::path home = tmp.path() / names[0];
    c.undo(home);
    EXPECT_EQ(run.exit_code, 0) << shown(run.out) << run.err;
    EXPECT_EQ(fs::status(tmp.path()).permissions(), fs::perms::owner_all | fs::perms::group_read |
                                                        fs::perms::group_exec |
                                                        fs::perms::others_exec);
    expect_outside_files_unchanged(outside.path());
    const std::string named = fmt::format("{:?} ({})", home.string() + std::string(c.left), c.why);
    EXPECT_TRUE(run.err.starts_with("home of " + test + " left on disk: ")) << run.err;
    EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    fs::remove_all(home);
  }
}

}  // namespace
}  // namespace scenarios_selftests
