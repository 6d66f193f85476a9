// Interrupt cleanup: SIGINT or SIGTERM kills the runs under way, removes the homes and exits 128+N.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>
#include <vector>

#include "runner/invocation.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// Runs INTERRUPT_HELPER on a second thread, once for SIGINT and once for SIGTERM, and signals it
// only after its three sleepers have written their pid files. The run does not hand out the
// helper's pid, so the test reads a sleeper's pid from its file and looks up that process's
// parent. What the run returned, the home directory and the sleepers are checked after the thread
// is joined.
pid_t read_pid(const fs::path& file) {
  pid_t pid = -1;
  std::ifstream(file) >> pid;
  return pid;
}

// The parent's pid, from the PPid line of /proc/<pid>/status.
pid_t parent_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "PPid:") {
      pid_t parent = -1;
      status >> parent;
      return parent;
    }
  }
  // Reached when the status file cannot be opened or has no such line; the caller signals only
  // pids above 0.
  return -1;
}

TEST(Interrupt, SignalKillsRunsRemovesHomesAndExitsWith128PlusSignal) {
  for (const int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signo));
    const runner_test::ScratchDir scratch;
    const fs::path home = scratch.path() / "home";
    std::vector<std::string> args = {home.string(), runner_test::child_helper.string()};
    std::vector<fs::path> pid_files;
    for (int i = 0; i < 3; ++i) {
      pid_files.push_back(scratch.path() / ("sleeper-" + std::to_string(i) + ".pid"));
      args.push_back(pid_files.back().string());
    }

    // Written by the helper thread, so it may be read only after the join.
    runner::CapturedRun run;
    std::thread helper([&] {
      run = runner::Invocation(INTERRUPT_HELPER)
                .args(args)
                .time_limit(std::chrono::seconds(30))
                .run();
    });
    std::vector<pid_t> sleepers;
    for (const fs::path& pid_file : pid_files) {
      if (runner_test::wait_for_file(pid_file, 20)) {
        sleepers.push_back(read_pid(pid_file));
      }
    }
    // Not an ASSERT yet: returning here would destroy a joinable thread and terminate the whole
    // test program. If a sleeper is missing, no signal is sent and the join waits for the helper
    // to end, at the latest by its 30 s limit.
    const bool started = sleepers.size() == pid_files.size();
    EXPECT_TRUE(started);
    EXPECT_TRUE(fs::exists(home / "sub" / "file"));
    const pid_t helper_pid = started ? parent_of(sleepers.front()) : -1;
    // kill with pid -1 would signal every process this user may signal.
    if (helper_pid > 0) {
      ::kill(helper_pid, signo);
    }
    helper.join();
    ASSERT_TRUE(started) << run.err;

    // An ordinary exit, not death by the signal: 130 for SIGINT (2), 143 for SIGTERM (15).
    EXPECT_EQ(run.exit_code, 128 + signo) << run.err;
    EXPECT_FALSE(run.timed_out);
    // symlink_status does not follow links, so even a dangling link left at this path would fail
    // the check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home)));
    for (const pid_t sleeper : sleepers) {
      EXPECT_TRUE(runner_test::process_dies(sleeper)) << "sleeper " << sleeper;
    }
  }
}

}  // namespace
