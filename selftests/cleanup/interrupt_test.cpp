// Cleanup: a signal or the run's end kills what runs left and removes homes; SIGPIPE is ignored.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>
#include <vector>

#include "cleanup/interrupt.hpp"
#include "root_traps.hpp"
#include "runner/invocation.hpp"
#include "runner/support.hpp"
#include "support/interrupt_tracker.hpp"

namespace cleanup_selftests {
namespace {

namespace fs = std::filesystem;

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
  return -1;
}

// How the interrupt helper tracks its home.
enum class Home { tracked, held };

// The interrupt helper in its `wait` mode, run on a thread of its own: a tracked home with a file
// in it, and three sleepers started on threads of the helper, which never end by themselves.
// With `files`, the home holds that many more files, which make its removal take a while; a held
// home is also held open, as the suite holds its test homes.
class WaitingSuite {
 public:
  explicit WaitingSuite(const fs::path& scratch, long files = 0, Home how = Home::tracked)
      : home_(scratch / "home") {
    const char* const mode = files != 0 ? "wait-long" : how == Home::held ? "wait-held" : "wait";
    std::vector<std::string> args = {mode, home_.string(), runner_selftests::child_helper.string()};
    if (files != 0) {
      args.push_back(std::to_string(files));
    }
    std::vector<fs::path> pid_files;
    for (int i = 0; i < 3; ++i) {
      pid_files.push_back(scratch / ("sleeper-" + std::to_string(i) + ".pid"));
      args.push_back(pid_files.back().string());
    }
    thread_ = std::thread([this, args] {
      run_ = runner::Invocation(INTERRUPT_HELPER)
                 .args(args)
                 .time_limit(std::chrono::seconds(30))
                 .run();
    });
    for (const fs::path& pid_file : pid_files) {
      if (runner_selftests::wait_for_file(pid_file, 20)) {
        sleepers_.push_back(read_pid(pid_file));
      }
    }
    started_ = sleepers_.size() == pid_files.size();
    // Each sleeper's parent is its run's supervisor, a child of the helper.
    pid_ = started_ ? parent_of(parent_of(sleepers_.front())) : -1;
  }
  WaitingSuite(const WaitingSuite&) = delete;
  WaitingSuite& operator=(const WaitingSuite&) = delete;
  ~WaitingSuite() { end(SIGKILL); }

  bool started() const noexcept { return started_ && pid_ > 0; }
  const fs::path& home() const noexcept { return home_; }
  const std::vector<pid_t>& sleepers() const noexcept { return sleepers_; }

  void signal(int signo) const {
    if (pid_ > 0) {
      ::kill(pid_, signo);
    }
  }

  // Waits for the helper's run to end.
  const runner::CapturedRun& wait() {
    if (thread_.joinable()) {
      thread_.join();
    }
    return run_;
  }

  // Sends `signo` to the helper and waits for its run to end.
  const runner::CapturedRun& end(int signo) {
    if (thread_.joinable()) {
      signal(signo);
    }
    return wait();
  }

 private:
  fs::path home_;
  runner::CapturedRun run_;
  std::thread thread_;
  std::vector<pid_t> sleepers_;
  bool started_ = false;
  pid_t pid_ = -1;
};

TEST(Interrupt, SignalKillsRunsRemovesHomesAndExitsWith128PlusSignal) {
  for (const int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signo));
    const runner_selftests::ScratchDir scratch;
    WaitingSuite suite(scratch.path());
    EXPECT_TRUE(fs::exists(suite.home() / "sub" / "file"));
    const bool started = suite.started();
    const runner::CapturedRun& run = suite.end(signo);
    ASSERT_TRUE(started) << run.err;

    EXPECT_EQ(run.exit_code, 128 + signo) << run.err;
    EXPECT_FALSE(run.timed_out);
    EXPECT_FALSE(fs::exists(fs::symlink_status(suite.home())));
    for (const pid_t sleeper : suite.sleepers()) {
      EXPECT_TRUE(runner_selftests::process_dies(sleeper)) << "sleeper " << sleeper;
    }
  }
}

std::string interrupted_again_line(const fs::path& home) {
  return fmt::format("interrupted again: stopped at once; test homes left on disk: {:?}\n",
                     home.string());
}

TEST(Interrupt, SecondSignalDuringTheCleanupEndsItAtOnceNamingTheHomesLeft) {
  struct Case {
    int first;
    int second;
  };
  for (const Case c : {Case{SIGINT, SIGINT}, Case{SIGTERM, SIGINT}}) {
    SCOPED_TRACE(std::string(strsignal(c.first)) + ", then " + strsignal(c.second));
    // The second signal must come while the home is being removed, and after the first 250 ms
    // of the cleanup, in which a signal counts as part of the first interrupt. Where the disk
    // removes the files faster than that, the case is tried again with twice as many.
    bool acted_out = false;
    for (long files = 50'000; !acted_out && files <= 800'000; files *= 2) {
      SCOPED_TRACE(files);
      const runner_selftests::ScratchDir scratch;
      WaitingSuite suite(scratch.path(), files);
      ASSERT_TRUE(suite.started());
      suite.signal(c.first);
      // The cleanup kills the runs before it removes the home.
      for (const pid_t sleeper : suite.sleepers()) {
        EXPECT_TRUE(runner_selftests::process_dies(sleeper)) << "sleeper " << sleeper;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      if (!fs::exists(suite.home() / "many")) {
        suite.wait();
        continue;
      }
      acted_out = true;
      const runner::CapturedRun& run = suite.end(c.second);

      EXPECT_EQ(run.exit_code, 128 + c.first) << run.err;
      EXPECT_EQ(run.err, interrupted_again_line(suite.home()));
      EXPECT_TRUE(fs::exists(suite.home())) << "the line names a home that is gone";
    }
    EXPECT_TRUE(acted_out) << "every home was removed before the second signal could come";
  }
}

TEST(Interrupt, ASignalSentTwiceAtOnceIsOneInterrupt) {
  // As timeout(1) does: to the process, then to its process group.
  const runner_selftests::ScratchDir scratch;
  WaitingSuite suite(scratch.path(), 10'000);
  ASSERT_TRUE(suite.started());
  suite.signal(SIGTERM);
  const runner::CapturedRun& run = suite.end(SIGTERM);
  EXPECT_EQ(run.exit_code, 128 + SIGTERM) << run.err;
  EXPECT_EQ(run.err, "interrupted: stopped the running programs, removed test homes\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(suite.home())));
}

// What stays is named once, also for a held home, which goes from its descriptor and then, when
// it was moved, from its path: both removals meet the same mount.
TEST(Interrupt, TheLineNamesWhatStaysOfAHomeWhoseRemovalStoppedAtAMount) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a bind mount needs root";
  }
  for (const Home how : {Home::tracked, Home::held}) {
    SCOPED_TRACE(how == Home::held ? "held" : "tracked");
    const runner_selftests::ScratchDir scratch;
    const fs::path outside = scratch.path() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "precious.txt") << "outside\n";
    WaitingSuite suite(scratch.path(), 0, how);
    ASSERT_TRUE(suite.started());
    fs::create_directory(suite.home() / "m");
    const BindMount mounted(outside, suite.home() / "m");
    if (!mounted.error().empty()) {
      GTEST_SKIP() << "cannot bind-mount here: " << mounted.error();
    }
    const runner::CapturedRun& run = suite.end(SIGINT);
    EXPECT_EQ(run.exit_code, 128 + SIGINT) << run.err;
    EXPECT_EQ(run.err,
              fmt::format("interrupted: stopped the running programs, removed test homes; "
                          "left on disk: {:?} (a mount point, left with what is below it)\n",
                          (suite.home() / "m").string()));
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
    EXPECT_FALSE(fs::exists(suite.home() / "sub"));
  }
}

// What a run of the suite that stops early does: the run under way and one started after the stop
// both end killed, far inside their limits, which the test's own timeout bounds; after the resume
// a run goes its course again.
TEST(StopProcessGroups, KillsTheRunsUnderWayAndEveryRunStartedUntilTheResume) {
  const runner_selftests::ScratchDir scratch;
  const fs::path pid_file = scratch.path() / "sleeper.pid";
  const auto sleeper = [&pid_file] {
    return runner::Invocation(runner_selftests::child_helper)
        .args({"sleep", pid_file.string()})
        .time_limit(std::chrono::minutes(10))
        .tracked_by(suite::interrupt_tracker())
        .run();
  };
  runner::CapturedRun under_way;
  std::thread thread([&] { under_way = sleeper(); });
  const bool started = runner_selftests::wait_for_file(pid_file, 20);
  cleanup::stop_process_groups();
  thread.join();
  ASSERT_TRUE(started);
  EXPECT_EQ(under_way.exit_code, std::nullopt);
  EXPECT_FALSE(under_way.timed_out);

  fs::remove(pid_file);
  const runner::CapturedRun late = sleeper();
  EXPECT_EQ(late.exit_code, std::nullopt);
  EXPECT_FALSE(late.timed_out);

  cleanup::resume_process_groups();
  const runner::CapturedRun after = runner::Invocation(runner_selftests::child_helper)
                                        .args({"exit", "4"})
                                        .time_limit(std::chrono::minutes(10))
                                        .tracked_by(suite::interrupt_tracker())
                                        .run();
  EXPECT_EQ(after.exit_code, 4);
}

TEST(Interrupt, RunsDieWithAKilledSuite) {
  // SIGKILL leaves the suite no chance to clean up: the kernel ends each run, because its
  // thread in the suite ended. The home stays for a later run to remove.
  const runner_selftests::ScratchDir scratch;
  WaitingSuite suite(scratch.path());
  const bool started = suite.started();
  const runner::CapturedRun& run = suite.end(SIGKILL);
  ASSERT_TRUE(started) << run.err;
  EXPECT_EQ(run.exit_code, std::nullopt);
  for (const pid_t sleeper : suite.sleepers()) {
    const bool died = runner_selftests::process_dies(sleeper);
    EXPECT_TRUE(died) << "sleeper " << sleeper << " outlived the killed suite";
    if (!died) {
      ::kill(sleeper, SIGKILL);
    }
  }
}

TEST(Interrupt, AProcessThatLeftItsRunsSessionDiesBeforeTheHomeIsRemoved) {
  // The helper's program leaves a process behind in a session of its own, which keeps making a
  // directory in the home; it dies when its run ends, so the home the helper then removes stays
  // gone, and nothing is left for the cleanup at the end.
  const runner_selftests::ScratchDir scratch;
  const fs::path home = scratch.path() / "home";
  const fs::path pid_file = scratch.path() / "escapee.pid";
  const runner::CapturedRun run =
      runner::Invocation(INTERRUPT_HELPER)
          .args(
              {"escape", home.string(), runner_selftests::child_helper.string(), pid_file.string()})
          .time_limit(std::chrono::seconds(60))
          .run();
  const pid_t escapee = read_pid(pid_file);
  ASSERT_GT(escapee, 0) << run.err;
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const bool died = runner_selftests::process_dies(escapee);
  EXPECT_TRUE(died) << "escapee " << escapee;
  EXPECT_FALSE(fs::exists(fs::symlink_status(home)));
  if (!died) {
    ::kill(escapee, SIGKILL);
  }
}

TEST(Interrupt, ASignalAfterTheExitStatusWasSettledDoesNotChangeIt) {
  const runner::CapturedRun run = runner::Invocation(INTERRUPT_HELPER)
                                      .arg("signal-after-the-end")
                                      .time_limit(std::chrono::seconds(30))
                                      .run();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST(Interrupt, WritingToAPipeNobodyReadsFailsWithoutKillingTheProgram) {
  const runner::CapturedRun run = runner::Invocation(INTERRUPT_HELPER)
                                      .arg("closed-pipe")
                                      .time_limit(std::chrono::seconds(30))
                                      .run();
  EXPECT_EQ(run.exit_code, 0) << "SIGPIPE would leave no exit code; " << run.err;
  EXPECT_NE(run.err.find("write failed"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace cleanup_selftests
