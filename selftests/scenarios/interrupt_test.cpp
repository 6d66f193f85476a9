// Interrupted runs of the suite: the runs under way are killed, the homes removed but a kept one,
// and the exit status is 128 plus the signal.
#include <chrono>
#include <filesystem>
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

class InterruptedSuite : public SuiteRunTest {};

TEST_F(InterruptedSuite,
       AnInterruptKillsTheRunsUnderWayRemovesEveryHomeAndExitsWith128PlusTheSignal) {
  const std::pair<std::string_view, int> signals[] = {{"INT", 130}, {"TERM", 143}};
  for (const auto& [signal_name, code] : signals) {
    const suite::TempDir tmp("interrupt_test-");
    // timeout(1) sends the signal after three seconds, while the CLI runs hang.
    const runner::CapturedRun run =
        wrapped_suite_invocation("/usr/bin/timeout", {"--preserve-status", "-s", signal_name, "3"},
                                 "hangs", log(), tmp.path().string())
            .run();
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

TEST_F(InterruptedSuite, AKeptHomeOutlivesAnInterruptThatRemovesTheHomeOfTheRunUnderWay) {
  const suite::TempDir tmp("keep_homes_test-");
  // The download fails at once and its home is kept; the listener hangs until the interrupt.
  const runner::CapturedRun run =
      wrapped_suite_invocation("/usr/bin/timeout", {"--preserve-status", "-s", "INT", "3"},
                               "exit-1+listener-hangs", log(), tmp.path().string())
          .args({"--keep-homes", "--exact", "sollo_download_appends_pending_commune",
                 "scan_emits_file_drop_event"})
          .run();
  EXPECT_EQ(run.exit_code, 130) << run.out << run.err;
  EXPECT_EQ(starts(), 2U);
  const std::vector<std::string> names = sorted_names_in(tmp.path());
  ASSERT_EQ(names.size(), 4U) << "only the failed download's home stays";
  EXPECT_TRUE(fs::is_directory(tmp.path() / names[0] / "work" / ".claude"));
  EXPECT_EQ(names[1], names[0] + ".kept");
  EXPECT_NE(read_bytes(tmp.path() / names[3]).find("delta content for SC6"), std::string::npos);
}

}  // namespace
}  // namespace scenarios_selftests
