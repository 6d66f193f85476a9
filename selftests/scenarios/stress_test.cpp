// Stress runs of the suite: every iteration runs the live tests anew, keeps its own homes, and
// the run ends with the table of figures, also when interrupted.
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runner/invocation.hpp"
#include "suite_run.hpp"
#include "support/temp_dir.hpp"

namespace scenarios_selftests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the built suite with --stress-count and checks its report, the homes it leaves and how
// often it started the CLI. The cases cover a run that passes, one that fails with its homes kept,
// and one cut short by SIGINT. The path of the fixture's start log goes into the run, and the log
// is counted only once the run has ended. Elapsed times differ from run to run, so the summary
// tables are compared after a fixed text has taken the place of the times.
class StressSuite : public SuiteRunTest {};

// Kept in name order, because the expected table is built by walking this array and must match the
// report's rows one for one.
constexpr std::string_view live_tests[] = {
    "listener_emits_init_stale_signoff_status_for_stale_file",
    "scan_emits_file_drop_event",
    "signoff_listener_exits_zero",
    "sollo_download_appends_both_pending_when_both_exist",
    "sollo_download_appends_pending_commune",
    "stale_signoff_md_does_not_kill_fresh_live_start"};

TEST_F(StressSuite, StressCountThreeRunsEveryLiveTestThriceWithARunOfItsOwnAndEndsWithTheTable) {
  const SuiteRun run = run_suite("correct", {"--stress-count", "3"}, log());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // Six live tests in three iterations make 6 * 3 = 18 starts; the four placeholders add none.
  EXPECT_EQ(starts(), 18U);
  // Each search begins where the last match was found, so the texts must appear in this order. The
  // result line is therefore the one of iteration 3, and after the loop `from` stands at the
  // newline that opens the summary.
  std::size_t from = 0;
  for (const char* header :
       {"--- stress iteration 1/3 ---\n\nrunning 10 tests\n",
        "--- stress iteration 2/3 ---\n\nrunning 10 tests\n",
        "--- stress iteration 3/3 ---\n\nrunning 10 tests\n",
        "test result: ok. 6 passed; 0 failed; 4 ignored; 0 measured; 0 filtered out;",
        "\nstress summary:\npassed  failed     min  median     max  test\n"}) {
    from = run.out.find(header, from);
    // Fatal, since an npos carried on would make the later substr throw instead of showing the
    // report.
    ASSERT_NE(from, std::string::npos) << header << "\n" << run.out;
  }
  // One row per live test, in name order; the placeholders never ran and have none.
  std::string rows;
  for (const std::string_view name : live_tests) {
    rows += "     3       0  S.SSSs  S.SSSs  S.SSSs  " + std::string(name) + "\n";
  }
  // Turns a time such as 0.012s into S.SSSs, which has the same width, so the column padding is
  // still compared exactly.
  const std::string table =
      std::regex_replace(run.out.substr(from), std::regex("[0-9]+\\.[0-9]{3}s"), "S.SSSs");
  // Only the beginning is compared, as the total time follows the last expected words.
  EXPECT_TRUE(
      table.starts_with("\nstress summary:\npassed  failed     min  median     max  test\n" + rows +
                        "\nstress result: ok. 3 iterations: 3 passed; 0 failed; finished in "))
      << run.out;
}

TEST_F(StressSuite, AStressRunKeepsEachIterationsFailingHomeApartWithARerunLineOfItsOwn) {
  const suite::TempDir tmp("stress_keep_homes_test-");
  const SuiteRun run = run_suite(
      "exit-1", {"--stress-count", "2", "--keep-homes", "--exact", "scan_emits_file_drop_event"},
      log(), "", tmp.path().string());
  EXPECT_EQ(run.exit_code, 101) << run.out;
  // Splits the report in two: what stands before this header belongs to iteration 1, the rest to
  // iteration 2.
  const std::size_t second = run.out.find("--- stress iteration 2/2 ---\n");
  ASSERT_NE(second, std::string::npos) << run.out;
  std::set<fs::path> homes;
  for (const std::string& iteration : {run.out.substr(0, second), run.out.substr(second)}) {
    const fs::path home = line_after(iteration, "note: home kept at ");
    ASSERT_FALSE(home.empty()) << iteration;
    // A set, so that two iterations sharing one home would leave a single entry and fail the size
    // check below.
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
  // Four entries per iteration, among them the home and its .kept neighbour: 2 * 4 = 8.
  EXPECT_EQ(sorted_names_in(tmp.path()).size(), 8U);
  EXPECT_EQ(starts(), 2U);
}

TEST_F(StressSuite, AnInterruptedStressRunEndsWithTheFiguresSoFarAndRemovesTheHomes) {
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
    const runner::CapturedRun run =
        wrapped_suite_invocation("/usr/bin/timeout", {"--preserve-status", "-s", "INT", "3"},
                                 "listener-hangs", log(), tmp.path().string())
            .args({"--stress-count", "3", "--format", format})
            .run();
    // SIGINT is signal 2, and 128 + 2 = 130. It reaches this check because --preserve-status makes
    // timeout return the suite's status instead of its own 124.
    EXPECT_EQ(run.exit_code, 130) << format << "\n" << run.out << run.err;
    const std::string out = std::regex_replace(run.out, std::regex("[0-9]+\\.[0-9]{3}s"), "S.SSSs");
    // Looks for the last occurrence, then requires the next newline to be near the very end of the
    // output: the last character for json, the one before it for pretty, which closes with an
    // empty line.
    const std::size_t at = out.rfind(ending);
    ASSERT_NE(at, std::string::npos) << format << "\n" << run.out;
    // Nothing follows the end but its time.
    EXPECT_EQ(out.find('\n', at + ending.size()), out.size() - (format == "pretty" ? 2 : 1))
        << run.out;
    EXPECT_TRUE(fs::is_empty(tmp.path())) << format << ": a test home was left behind";
    // Both formats share the fixture's log path, so the file is removed before the next round.
    fs::remove(log());
  }
}

}  // namespace
}  // namespace scenarios_selftests
