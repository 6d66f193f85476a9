// Whole runs of the suite: what the harness does with the registry, and that the CLI is started
// once per live test and never for the placeholders.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "runner/invocation.hpp"
#include "suite_run.hpp"
#include "support/temp_dir.hpp"

namespace scenarios_selftests {
namespace {

using namespace std::chrono_literals;

// Fixture for the tests below that aren't parameterised. Its base gives each test a start log of
// its own, so starts() counts only the CLI starts of the runs that were handed log().
class WholeSuite : public SuiteRunTest {};

// Whole report lines, newline included, searched for byte for byte: a changed reason in the
// registry must be changed here too. Only a plain run prints them, since --ignored and
// --include-ignored run the placeholders and report them as ok.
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

// A selection of the registry's tests, and what the run must show of it.
struct Selection {
  // Becomes the last part of the GoogleTest name, so it must be unique among the rows and hold
  // only letters, digits and underscores.
  std::string_view name;
  std::string_view mode;
  std::vector<std::string> args;
  /// Texts the report must carry.
  std::vector<std::string_view> shows;
  /// How many times the CLI is started: once per live test that runs.
  std::size_t starts;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Selection. Without it a failing row would be printed as raw bytes.
void PrintTo(const Selection& selection, std::ostream* out) {
  *out << selection.name;
}

// In every row passed, failed, ignored and filtered out add up to the ten registered tests, for
// example 6 + 0 + 4 + 0 for the plain run and 4 + 0 + 0 + 6 for --ignored. A test added to the
// registry therefore changes all the rows. The views point at literals, so they stay valid after
// the function returns.
std::vector<Selection> selections() {
  std::vector<std::string_view> plain = {
      "running 10 tests\n",
      "test result: ok. 6 passed; 0 failed; 4 ignored; 0 measured; 0 filtered out; finished in "};
  plain.insert(plain.end(), std::begin(ignored_lines), std::end(ignored_lines));
  return {
      {"plain", "correct", {}, plain, 6},
      {"ignored",
       "correct",
       {"--ignored"},
       {"test result: ok. 4 passed; 0 failed; 0 ignored; 0 measured; 6 filtered out;"},
       0},
      {"include_ignored",
       "correct",
       {"--include-ignored"},
       {"test wrapper_consume_happy_path ... ok\n",
        "test result: ok. 10 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out;"},
       6},
      // The CLI would fail every test it ran.
      {"filter_that_matches_nothing",
       "exit-1",
       {"no_test_has_this_name"},
       {"running 0 tests\n",
        "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 10 filtered out;"},
       0},
  };
}

// Derives from StartLog directly, because SuiteRunTest and TestWithParam each bring in
// ::testing::Test and a fixture may have only one.
class WholeSuiteSelection : public ::testing::TestWithParam<Selection>, public StartLog {};

TEST_P(WholeSuiteSelection, PassesWhatItSelectsAndStartsTheCliOncePerLiveTestThatRuns) {
  const Selection& selection = GetParam();
  // run_suite takes an initializer_list, which can't be made from a row's vector, so the
  // invocation is built here and given the arguments afterwards.
  runner::Invocation suite = suite_invocation(selection.mode, log());
  const runner::CapturedRun run = suite.args(selection.args).run();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // Each text is looked for on its own, so the order in which they appear in the report is not
  // checked.
  for (const std::string_view text : selection.shows) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
  EXPECT_EQ(starts(), selection.starts);
}

INSTANTIATE_TEST_SUITE_P(Registry, WholeSuiteSelection, ::testing::ValuesIn(selections()),
                         [](const ::testing::TestParamInfo<Selection>& row) {
                           // Names the instances after their rows, such as
                           // Registry/WholeSuiteSelection.<test>/plain, where the default would be
                           // an index.
                           return std::string(row.param.name);
                         });

// Two live tests pass even though the CLI exits with 1, hence 2 passed and 4 failed. Six starts
// show that no failure kept another live test from running.
TEST_F(WholeSuite, FailingTestsDoNotStopTheOthersAndTheRunFails) {
  const SuiteRun run = run_suite("exit-1", {}, log());
  EXPECT_EQ(run.exit_code, 101) << run.out;
  EXPECT_NE(run.out.find("test result: FAILED. 2 passed; 4 failed; 4 ignored; 0 measured; 0 "
                         "filtered out;"),
            std::string::npos)
      << run.out;
  // The text runs from the heading to the blank line after the last name, so a missing, extra or
  // reordered failure breaks the match.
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
  // Compares the whole output, so the order and the count line are fixed too. Placeholders are
  // listed just like live tests.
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
  // Positions in the listing count from 1, so the 0 for a missing key fails the caller's lower
  // bounds. stoul stops at the first character that is no digit: `"start_line": 42, ` gives 42.
  return at == std::string::npos
             ? 0U
             : static_cast<unsigned>(std::stoul(line.substr(at + marker.size())));
}

TEST_F(WholeSuite, JsonListGivesWhereEachTestNameStandsInTheSource) {
  const SuiteRun run = run_suite("correct", {"--list", "--format", "json"}, log());
  EXPECT_EQ(run.exit_code, 0);
  // If the source can't be read, the vector stays empty and the first listed test fails the upper
  // bound on start_line.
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
    // These bounds come before the indexing below, where a 0 would wrap round when 1 is
    // subtracted.
    ASSERT_GE(start_line, 1U) << line;
    ASSERT_LE(start_line, source.size()) << line;
    ASSERT_GE(start_col, 1U) << line;
    EXPECT_EQ(json_number(line, "end_line"), start_line) << line;
    // The end column is one past the name's last character: a 26-letter name that starts at column
    // 6 ends at 32.
    EXPECT_EQ(json_number(line, "end_col"), start_col + name.size()) << line;
    // The rest of the source line must be the name and the opening of its body. For the wrapper_
    // placeholders the empty body closes on that line, so "() {}" is expected.
    EXPECT_EQ(source[start_line - 1].substr(start_col - 1),
              name + "() {" + (name.starts_with("wrapper_") ? "}" : ""))
        << line;
  }
  // Lines that aren't discovered events are skipped above, so without this count an empty listing
  // would pass.
  EXPECT_EQ(discovered, 10U);
}

// With one thread the tests run in name order, which makes the stopping point predictable: the
// first passes under exit-1, the second fails, and that accounts for the two starts. Tests not
// reached appear in no count, so ignored is 0 here although the registry has four placeholders.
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

TEST_F(WholeSuite, FailFastStopsTheRunsUnderWayOnceTheSummaryIsOut) {
  const suite::TempDir tmp("fail_fast_test-");
  // The download fails at once while the listeners hang; their 15 s limit is not waited for, nor
  // are their homes kept. The stale-signoff test waits a moment before it starts its listener,
  // which then mostly starts after the stop, and is killed at once too.
  const runner::CapturedRun run =
      suite_invocation("exit-1+listener-hangs", log(), "", tmp.path().string())
          .args({"--fail-fast", "--keep-homes", "--exact", "sollo_download_appends_pending_commune",
                 "scan_emits_file_drop_event", "stale_signoff_md_does_not_kill_fresh_live_start"})
          .time_limit(12s)
          .run();
  // The run's limit of 12 s is below the listeners' 15 s, so a suite that waited for them would be
  // cut off here.
  EXPECT_FALSE(run.timed_out) << "the suite waited for the hanging listener";
  EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
  EXPECT_NE(run.out.find("test sollo_download_appends_pending_commune ... FAILED\n"),
            std::string::npos)
      << run.out;
  // A test stopped by fail-fast gets no result line and is not counted as a failure.
  EXPECT_EQ(run.out.find("test scan_emits_file_drop_event ..."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("test result: FAILED. 0 passed; 1 failed; 0 ignored;"), std::string::npos)
      << run.out;
  // A listener killed as it starts may die before the scripted zandle logs it.
  const std::vector<pid_t> pids = started_pids();
  // The failed download must have started the CLI, and three tests are selected, which gives the
  // range of 1 to 3.
  EXPECT_GE(pids.size(), 1U);
  EXPECT_LE(pids.size(), 3U);
  for (const pid_t pid : pids) {
    EXPECT_TRUE(ends_soon(pid)) << "CLI run " << pid << " outlived the suite";
  }
  const std::vector<std::string> names = sorted_names_in(tmp.path());
  // An assertion, since the next line reads the fourth name. That index relies on the sorted
  // order; directory order could put another entry there.
  ASSERT_EQ(names.size(), 4U) << "only the reported failure's home stays";
  EXPECT_NE(read_bytes(tmp.path() / names[3]).find("delta content for SC6"), std::string::npos);
}

}  // namespace
}  // namespace scenarios_selftests
