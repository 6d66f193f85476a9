// Interrupted runs of the suite: the runs under way are killed, the homes removed but a kept one,
// and the exit status is 128 plus the signal.
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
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

// The parent of a process, from /proc; 0 when it is gone.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may hold spaces; the state and the parent's pid follow its end.
  const std::size_t after_name = line.rfind(')');
  pid_t parent = 0;
  if (after_name == std::string::npos || after_name + 4 >= line.size()) {
    return 0;
  }
  const char* from = line.data() + after_name + 4;
  std::from_chars(from, line.data() + line.size(), parent);
  return parent;
}

// The spool readers now running four generations below this process: started by a suite that
// the wrapper runs, which this process started through the supervisor of its run.
std::vector<pid_t> readers_four_below_this_process() {
  std::vector<pid_t> readers;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    pid_t pid = 0;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) {
      continue;
    }
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string program;
    std::getline(cmdline, program, '\0');
    if (fs::path(program).filename() == "fdi_spool_reader" &&
        parent_of(parent_of(parent_of(parent_of(pid)))) == ::getpid()) {
      readers.push_back(pid);
    }
  }
  return readers;
}

// The reader keeps going between reads and may be deep in one that never ends: killed with its
// suite, it ends then and there, not at its next request.
TEST_F(InterruptedSuite, ASpoolReaderEndsWithASuiteKilledInTheMiddleOfItsRead) {
  const suite::TempDir tmp("interrupt_test-");
  std::set<pid_t> seen;
  std::atomic<bool> suite_ended{false};
  std::thread watcher([&] {
    while (!suite_ended) {
      for (const pid_t pid : readers_four_below_this_process()) {
        seen.insert(pid);
      }
      std::this_thread::sleep_for(50ms);
    }
  });
  // The CLI leaves a spool whose second row never ends; the suite (with timeout(1) itself, in its
  // process group) is killed a few seconds into the read.
  const runner::CapturedRun run =
      wrapped_suite_invocation("/usr/bin/timeout", {"-s", "KILL", "6"}, "spool-endless-row", log(),
                               tmp.path().string())
          .args({"--exact", "scan_emits_file_drop_event"})
          .run();
  suite_ended = true;
  watcher.join();
  EXPECT_EQ(run.signal, SIGKILL) << run.out << run.err;
  ASSERT_FALSE(seen.empty()) << "no reader was seen at work";
  for (const pid_t pid : seen) {
    EXPECT_TRUE(ends_soon(pid)) << "reader " << pid << " outlived its suite";
  }
}

}  // namespace
}  // namespace scenarios_selftests
