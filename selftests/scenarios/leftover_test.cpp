// What a CLI run leaves behind in a session of its own dies with its run: it acts on no later
// test's home, and does not hold up the removal of its own.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/types.h>

#include "scripted_zandle/leftovers.hpp"
#include "suite_run.hpp"
#include "support/temp_dir.hpp"

namespace scenarios_selftests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Leftovers : public SuiteRunTest {};

std::vector<pid_t> recorded_pids(const fs::path& log) {
  std::vector<pid_t> pids;
  std::ifstream in(log);
  for (pid_t pid = 0; in >> pid;) {
    pids.push_back(pid);
  }
  return pids;
}

// Runs the suite under `mode`, whose first CLI run leaves its process, with `args`; the suite
// must pass, the leftover must be recorded and be gone by the end.
SuiteRun run_with_leftover(std::string_view mode, std::initializer_list<std::string_view> args,
                           const suite::TempDir& outside, std::string_view start_log,
                           std::chrono::milliseconds* took = nullptr) {
  const suite::TempDir tmp("leftover_tmp-");
  const fs::path log =
      outside.path().parent_path() / (outside.path().filename().string() + ".leftovers");
  runner::Invocation suite =
      suite_invocation(mode, start_log, outside.path().string(), tmp.path().string());
  suite.env(scripted_zandle::leftovers::log_variable, log.string()).args(args);
  const auto start = std::chrono::steady_clock::now();
  const runner::CapturedRun run = suite.run();
  if (took != nullptr) {
    *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start);
  }
  const std::vector<pid_t> pids = recorded_pids(log);
  EXPECT_EQ(pids.size(), 1U) << "the first run left no process";
  for (const pid_t pid : pids) {
    EXPECT_TRUE(ends_soon(pid)) << "the leftover " << pid << " outlived the suite";
  }
  fs::remove(log);
  return SuiteRun{run.exit_code, run.out, run.err};
}

// The first CLI run leaves a process that plants a link to an outside file where each later
// home's set-up writes; one test at a time over three iterations, so that many homes are made
// after it. It dies when its run ends: no later set-up meets a link, and the file outside is
// unchanged byte for byte.
TEST_F(Leftovers, ALinkPlanterActsOnNoLaterHome) {
  const suite::TempDir outside("leftover_outside-");
  const SuiteRun run = run_with_leftover(
      "leaves-link-planter", {"--test-threads", "1", "--stress-count", "3"}, outside, log());
  EXPECT_EQ(run.exit_code, 0) << shown(run.out) << run.err;
  EXPECT_EQ(run.out.find("FAILED"), std::string::npos) << shown(run.out);
  ASSERT_TRUE(fs::exists(outside.path() / "sentinel"));
  expect_outside_files_unchanged(outside.path());
}

// A process that keeps making files in its home dies with its run, so the home's removal ends
// and nothing of it stays on disk.
TEST_F(Leftovers, AnEntryMakerDoesNotHoldUpTheRemovalOfItsHome) {
  const suite::TempDir outside("leftover_outside-");
  std::chrono::milliseconds took{0};
  const SuiteRun run = run_with_leftover(
      "leaves-entry-maker", {"--exact", "scan_emits_file_drop_event"}, outside, log(), &took);
  EXPECT_EQ(run.exit_code, 0) << shown(run.out) << run.err;
  EXPECT_EQ(run.err.find("left on disk"), std::string::npos) << run.err;
  EXPECT_LT(took, 30s);
}

}  // namespace
}  // namespace scenarios_selftests
