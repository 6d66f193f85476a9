// Runs of the helper program through Invocation::run: arguments, environment, output, limits, ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runner/invocation.hpp"
#include "support.hpp"

namespace runner_selftests {
namespace {

using namespace std::chrono_literals;
using runner::CapturedRun;
using runner::Invocation;
using runner_selftests::child_helper;
using runner_selftests::split_nul;

Invocation helper(std::initializer_list<std::string_view> args) {
  Invocation invocation(child_helper);
  invocation.args(args);
  return invocation;
}

// The run's wall time, for checks that a limit was kept.
template <typename Run>
std::chrono::milliseconds timed(Run&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// The bits of signals 1 to 31 in a SigBlk/SigIgn line of /proc/<pid>/status. glibc's own
// signals 32 and 33 are left out: its posix_spawn leaves them ignored in the child by design.
unsigned long long signal_bits(const std::string& status, const std::string& field) {
  const std::size_t at = status.find(field);
  if (at == std::string::npos) {
    return ~0ull;
  }
  return std::stoull(status.substr(at + field.size()), nullptr, 16) & 0x7fffffffull;
}

TEST(Run, ArgumentsArriveAsGivenOneEach) {
  const std::vector<std::string> texts = {
      "two words", "say \"hi\"", "", "it's", "back\\slash", "$HOME", "*", "tab\there", "new\nline"};
  const CapturedRun run = Invocation(child_helper).arg("argv").args(texts).run();

  std::vector<std::string> expected = {child_helper.string(), "argv"};
  expected.insert(expected.end(), texts.begin(), texts.end());
  EXPECT_EQ(split_nul(run.out), expected);
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Run, EnvironmentHoldsReplacedAndAddedVariables) {
  const char* const parent_home = std::getenv("HOME");
  const std::string home_before = parent_home == nullptr ? "" : parent_home;
  const char* const path_value = std::getenv("PATH");
  ASSERT_NE(path_value, nullptr);
  const std::string path = path_value;

  // Set before the invocation copies the environment, so it is surely inherited.
  ASSERT_EQ(::setenv("RUNNER_TEST_INHERITED", "parent value", 1), 0);
  const CapturedRun run = helper({"env"})
                              .env("HOME", "/tmp/elsewhere home")
                              .env("RUNNER_TEST_INHERITED", "child value")
                              .env("RUNNER_TEST_ADDED", "a=b")
                              .env("HOME", "/tmp/final home")
                              .run();
  const char* const inherited_after = std::getenv("RUNNER_TEST_INHERITED");
  const std::string parent_inherited = inherited_after == nullptr ? "" : inherited_after;
  ::unsetenv("RUNNER_TEST_INHERITED");

  const std::vector<std::string> env = split_nul(run.out);
  const auto count = [&env](const std::string& entry) {
    return std::count(env.begin(), env.end(), entry);
  };
  const auto named = [&env](std::string_view key) {
    return std::count_if(env.begin(), env.end(), [key](const std::string& entry) {
      return entry.starts_with(std::string(key) + "=");
    });
  };
  EXPECT_EQ(count("HOME=/tmp/final home"), 1);
  EXPECT_EQ(named("HOME"), 1);
  EXPECT_EQ(count("RUNNER_TEST_INHERITED=child value"), 1);
  EXPECT_EQ(named("RUNNER_TEST_INHERITED"), 1);
  EXPECT_EQ(count("RUNNER_TEST_ADDED=a=b"), 1);
  EXPECT_EQ(count("PATH=" + path), 1) << "inherited variables are passed on";
  // The suite's own environment is never changed.
  const char* const home_after = std::getenv("HOME");
  EXPECT_EQ(home_after == nullptr ? "" : home_after, home_before);
  EXPECT_EQ(parent_inherited, "parent value");
}

TEST(Run, StartsInTheWorkingDirectory) {
  const runner_selftests::ScratchDir dir;
  const std::filesystem::path work = dir.path() / "a dir with blanks";
  std::filesystem::create_directory(work);

  const CapturedRun run = helper({"cwd"}).current_dir(work).run();
  EXPECT_EQ(run.out, std::filesystem::canonical(work).string());
}

TEST(Run, StandardInputIsAtEndAtOnce) {
  const CapturedRun run = helper({"stdin"}).time_limit(10s).run();
  EXPECT_EQ(run.out, "eof after 0 bytes");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.timed_out);
}

TEST(Run, WorksWhenTheSuiteHasItsStandardStreamsClosed) {
  // With 0, 1 and 2 closed, new pipes would land on exactly those numbers and clash with the
  // child's own set-up of its streams.
  std::array<int, 3> saved{};
  for (int fd = 0; fd < 3; ++fd) {
    saved[static_cast<std::size_t>(fd)] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(saved[static_cast<std::size_t>(fd)], 0);
  }
  for (int fd = 0; fd < 3; ++fd) {
    ::close(fd);
  }
  CapturedRun run;
  std::string error;
  try {
    run = helper({"stdin"}).time_limit(10s).run();
  } catch (const runner::RunError& e) {
    error = e.what();
  }
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(saved[static_cast<std::size_t>(fd)], fd);
    ::close(saved[static_cast<std::size_t>(fd)]);
  }
  EXPECT_EQ(error, "");
  EXPECT_EQ(run.out, "eof after 0 bytes");
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Run, SeveralMegabytesOnStderrArriveWhole) {
  constexpr std::size_t size = std::size_t{8} << 20;
  const CapturedRun run = helper({"spew-err", std::to_string(size)}).time_limit(30s).run();
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.err.size(), size);
  EXPECT_EQ(run.err_dropped, 0u);
  EXPECT_EQ(run.err.substr(size - 3),
            std::string("abcdefghijklmnopqrstuvwxyz").substr((size - 3) % 26, 3));
  EXPECT_TRUE(run.out.empty());
}

// Byte i of the helper's spew is 'a' + i % 26.
std::string alphabet_prefix(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = static_cast<char>('a' + i % 26);
  }
  return text;
}

TEST(Run, OutputPastTheCapIsReadAndCounted) {
  // Large writes reach the runner in reads of many at once, 64-byte ones nearly one per read, so
  // that the cap falls inside a read and between reads, and every kept byte is in its place.
  struct Case {
    std::size_t cap;
    std::size_t written;
    std::size_t per_write;  // 0: in large blocks
  };
  for (const Case c :
       {Case{0, 1000, 0}, Case{1000, 1000, 0}, Case{1000, 1001, 0}, Case{4096, 3 << 20, 0},
        Case{1000, 64'000, 64}, Case{runner::default_capture_cap, 64 * 40'000, 64}}) {
    SCOPED_TRACE(testing::Message()
                 << "cap " << c.cap << ", written " << c.written << " by " << c.per_write);
    Invocation spew = helper({"spew-out", std::to_string(c.written)});
    if (c.per_write != 0) {
      spew.arg(std::to_string(c.per_write));
    }
    const CapturedRun run = spew.capture_cap(c.cap).time_limit(30s).run();
    EXPECT_EQ(run.exit_code, 0) << "the writer never blocked";
    EXPECT_FALSE(run.timed_out);
    ASSERT_EQ(run.out.size(), std::min(c.cap, c.written));
    EXPECT_TRUE(run.out == alphabet_prefix(run.out.size())) << "the kept bytes are out of order";
    EXPECT_EQ(run.out_dropped, c.written - run.out.size());
  }
}

// Resets this process's peak resident set size to its present size, so that a run's peak does
// not count what this process held before (the program shares its address space until it
// executes).
void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

TEST(Run, PeakRssIsTheProgramsOwn) {
  // A large run first: a peak taken over this process's children would show it again below.
  reset_peak_rss();
  const CapturedRun large = helper({"touch", "200"}).time_limit(30s).run();
  reset_peak_rss();
  const CapturedRun small = helper({"exit", "0"}).time_limit(30s).run();
  ASSERT_TRUE(large.peak_rss_kib.has_value());
  ASSERT_TRUE(small.peak_rss_kib.has_value());
  EXPECT_GE(*large.peak_rss_kib, 200 * 1024);
  EXPECT_LT(*small.peak_rss_kib, *large.peak_rss_kib / 2);
}

TEST(Run, ExitStatusOrTheSignalThatEndedIt) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::int32_t> code;
    std::optional<int> signal;
  };
  const std::vector<Case> cases = {
      {{"exit", "0"}, 0, std::nullopt},
      {{"exit", "3"}, 3, std::nullopt},
      {{"exit", "255"}, 255, std::nullopt},
      {{"signal", std::to_string(SIGTERM)}, std::nullopt, SIGTERM},
      {{"signal", std::to_string(SIGKILL)}, std::nullopt, SIGKILL},
      // The suite ignores SIGPIPE; the child must not inherit that.
      {{"signal", std::to_string(SIGPIPE)}, std::nullopt, SIGPIPE},
  };
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args[0] << " " << c.args[1]);
    CapturedRun run;
    const auto took =
        timed([&run, &c] { run = Invocation(child_helper).args(c.args).time_limit(10s).run(); });
    EXPECT_EQ(run.exit_code, c.code);
    EXPECT_EQ(run.signal, c.signal);
    EXPECT_FALSE(run.timed_out);
    EXPECT_GT(run.elapsed, std::chrono::nanoseconds::zero());
    EXPECT_LE(run.elapsed, took + 1ms);
  }
  std::signal(SIGPIPE, previous);
}

TEST(Run, SleeperIsKilledAtTheLimit) {
  CapturedRun run;
  const auto took = timed([&run] { run = helper({"sleep"}).time_limit(1s).run(); });
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.exit_code, std::nullopt);
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_EQ(run.out, "sleeping\n") << "what was written before the limit is kept";
  // Its time runs until the limit.
  EXPECT_GE(run.elapsed, 1s);
  EXPECT_LE(run.elapsed, took + 1ms);
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 4s);
}

// A limit already spent, or negative, leaves no time at all: the run still ends and is reaped.
TEST(Run, ZeroOrNegativeLimitStillEndsAndReaps) {
  for (const std::chrono::milliseconds limit : {0ms, -5ms}) {
    SCOPED_TRACE(limit.count());
    const CapturedRun run = helper({"sleep"}).time_limit(limit).run();
    EXPECT_TRUE(run.timed_out);
    EXPECT_EQ(run.exit_code, std::nullopt);
  }
}

TEST(Run, LimitBeyondTheClockMeansNoLimit) {
  const CapturedRun run = helper({"exit", "4"}).time_limit(std::chrono::milliseconds::max()).run();
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_FALSE(run.timed_out);
}

TEST(Run, GrandchildHoldingThePipesEndsAtTheLimitAndDies) {
  CapturedRun run;
  const auto took = timed([&run] { run = helper({"grandchild"}).time_limit(1s).run(); });
  EXPECT_TRUE(run.timed_out) << "the pipes were still held open at the limit";
  EXPECT_EQ(run.exit_code, 0) << "the program itself exited by itself";
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 4s);
  const pid_t grandchild = std::stoi(run.out);
  EXPECT_TRUE(runner_selftests::process_dies(grandchild));
}

TEST(Run, BackgroundProcessThatLetGoOfThePipesDiesWithTheRun) {
  CapturedRun run;
  const auto took = timed([&run] { run = helper({"grandchild", "detach"}).run(); });
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_LT(took, 3s) << "the run ends with the program, not with its background process";
  const pid_t grandchild = std::stoi(run.out);
  EXPECT_TRUE(runner_selftests::process_dies(grandchild));
}

pid_t read_pid(const std::filesystem::path& file) {
  pid_t pid = -1;
  std::ifstream(file) >> pid;
  return pid;
}

// Background processes that left the program's session and group (setsid after a fork) die when
// the run ends and act no more after it: one that keeps making a directory, and chains that keep
// forking a successor, so that at no moment is one of them older than a fork.
TEST(Run, ProcessesThatLeftTheProgramsSessionDieWithTheRun) {
  const runner_selftests::ScratchDir dir;
  const std::filesystem::path made = dir.path() / "made";
  const std::filesystem::path sid_file = dir.path() / "leftover.sid";
  const std::vector<std::vector<std::string>> cases = {{"escape", made.string(), sid_file.string()},
                                                       {"chain", sid_file.string()}};
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0]);
    std::filesystem::remove(sid_file);
    const CapturedRun run = Invocation(child_helper).args(args).time_limit(10s).run();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(run.timed_out);
    const pid_t sid = read_pid(sid_file);
    ASSERT_GT(sid, 1);
    EXPECT_TRUE(runner_selftests::live_processes_in_session(sid).empty())
        << "a process of the run outlived it";
    std::filesystem::remove_all(made);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(made)) << "a process of the run still acts";
    EXPECT_TRUE(runner_selftests::session_is_gone(sid));
  }
}

// Each run's supervisor is tracked by the run's tracker from its start, and forgotten as it is
// reaped, while its pid still names it; a run whose supervisor was killed has the tracker kill
// what it handed over, and a run that ended as it should does not. A run that fails to start the
// program pairs up the same.
TEST(Run, TheTrackerSeesEachSupervisorFromItsStartToItsReaping) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool starts;
    // How often the tracker was asked to kill what was handed over, where that matters.
    std::optional<int> handed_over_kills;
  };
  const runner_selftests::ScratchDir dir;
  const std::vector<Case> cases = {
      {"exits", {"exit", "3"}, true, 0},
      {"kills its supervisor", {"kill-supervisor", (dir.path() / "pid").string()}, true, 1},
      {"cannot start", {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner_selftests::OwnTracker tracker;
    Invocation invocation(c.starts ? child_helper : dir.path() / "missing");
    invocation.args(c.args).time_limit(5s).tracked_by(tracker);
    try {
      invocation.run();
      EXPECT_TRUE(c.starts) << "the run was carried out";
    } catch (const runner::RunError& error) {
      EXPECT_FALSE(c.starts) << error.what();
    }
    const runner_selftests::OwnTracker::Seen seen = tracker.seen();
    ASSERT_EQ(seen.tracked.size(), 1u);
    EXPECT_GT(seen.tracked[0], 1);
    EXPECT_EQ(seen.forgotten, seen.tracked);
    EXPECT_TRUE(seen.reaped_out_of_turn.empty()) << "reaped before or after it was forgotten";
    if (c.handed_over_kills) {
      EXPECT_EQ(seen.handed_over_kills, *c.handed_over_kills);
    }
  }
}

// A program may kill or stop its supervisor (they run as the same user). A killed one takes the
// program with it (its parent-death signal) and hands what the program left in a session of its
// own to this process, where the run's tracker kills it before run() returns; a stopped one tells
// nothing more, so the run goes to its limit, and the supervisor is killed a few seconds after it.
TEST(Run, AProgramThatKillsOrStopsItsSupervisorLeavesNothingBehind) {
  struct Case {
    const char* mode;
    bool timed_out;
  };
  const runner_selftests::ScratchDir dir;
  const std::filesystem::path pid_file = dir.path() / "sleeper.pid";
  for (const Case c : {Case{"kill-supervisor", false}, Case{"stop-supervisor", true}}) {
    SCOPED_TRACE(c.mode);
    std::filesystem::remove(pid_file);
    CapturedRun run;
    const auto took = timed([&] {
      runner_selftests::OwnTracker tracker;
      run = helper({c.mode, pid_file.string()}).time_limit(2s).tracked_by(tracker).run();
    });
    const pid_t sleeper = read_pid(pid_file);
    ASSERT_GT(sleeper, 1) << run.err;
    const bool outlived = std::filesystem::exists("/proc/" + std::to_string(sleeper));
    EXPECT_FALSE(outlived) << "the sleeper outlived its run";
    EXPECT_EQ(run.exit_code, std::nullopt);
    EXPECT_EQ(run.signal, SIGKILL);
    EXPECT_EQ(run.timed_out, c.timed_out);
    EXPECT_LT(took, 12s);
    if (outlived) {
      ::kill(sleeper, SIGKILL);
    }
  }
}

// With a leak timeout, what the program left is given that long after the program's end: a
// process that still holds the pipes, or still runs, then makes the run leaked and is killed; the
// limit still counts when it comes first.
TEST(Run, TheLeakTimeoutTellsALeakSoonAfterTheProgramsEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::chrono::milliseconds leak_timeout;
    bool leaked;
    bool leaked_output;
    bool timed_out;
  };
  const std::vector<Case> cases = {
      {"nothing left", {"exit", "0"}, 100ms, false, false, false},
      {"holds the pipes", {"grandchild"}, 100ms, true, true, false},
      {"runs without the pipes", {"grandchild", "detach"}, 100ms, true, false, false},
      {"the limit comes first", {"grandchild"}, 10s, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedRun run;
    const auto took = timed([&] {
      run = Invocation(child_helper).args(c.args).leak_timeout(c.leak_timeout).time_limit(1s).run();
    });
    EXPECT_EQ(run.exit_code, 0) << "the program's own status stands";
    EXPECT_EQ(run.leaked, c.leaked);
    EXPECT_EQ(run.leaked_output, c.leaked_output);
    EXPECT_EQ(run.timed_out, c.timed_out);
    EXPECT_LT(took, c.timed_out ? 4s : 900ms);
    if (c.args[0] == "grandchild") {
      EXPECT_TRUE(runner_selftests::process_dies(std::stoi(run.out)));
    }
  }
}

TEST(Run, ChildLeadsItsSessionAndGroupWithNoBlockedOrIgnoredSignals) {
  // The suite blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT in its threads and ignores SIGPIPE.
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaddset(&blocked, signo);
  }
  sigset_t previous_mask;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask);
  const auto previous_pipe = std::signal(SIGPIPE, SIG_IGN);
  const CapturedRun run = helper({"state"}).run();
  std::signal(SIGPIPE, previous_pipe);
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);

  EXPECT_EQ(signal_bits(run.out, "SigBlk:"), 0u) << run.out;
  EXPECT_EQ(signal_bits(run.out, "SigIgn:"), 0u) << run.out;
  const std::size_t pid_at = run.out.find("pid: ");
  const std::size_t pgid_at = run.out.find("pgid: ");
  const std::size_t sid_at = run.out.find("sid: ");
  ASSERT_NE(pid_at, std::string::npos);
  ASSERT_NE(pgid_at, std::string::npos);
  ASSERT_NE(sid_at, std::string::npos);
  const int pid = std::stoi(run.out.substr(pid_at + 5));
  EXPECT_EQ(pid, std::stoi(run.out.substr(pgid_at + 6)));
  // A session of its own, so that it has no controlling terminal and cannot join the suite's
  // group; its group is the one the runner kills.
  EXPECT_EQ(pid, std::stoi(run.out.substr(sid_at + 5)));
}

TEST(Run, ChildHasOnlyItsStandardStreamsWhileOtherRunsGoOn) {
  const runner_selftests::ScratchDir dir;
  const std::filesystem::path pid_file = dir.path() / "sleeper.pid";
  std::thread other([&pid_file] { helper({"sleep", pid_file.string()}).time_limit(3s).run(); });
  ASSERT_TRUE(runner_selftests::wait_for_file(pid_file, 10));

  // Several runs at once, so that each one's pipes exist while the others start.
  std::vector<std::string> outputs(8);
  std::vector<std::thread> threads;
  for (std::string& out : outputs) {
    threads.emplace_back([&out] { out = helper({"fds"}).time_limit(10s).run().out; });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  other.join();
  for (const std::string& out : outputs) {
    EXPECT_EQ(out, "0\n1\n2\n");
  }
}

// On a kernel without close_range the child closes each descriptor up to a bound taken before
// it starts, which covers one above the soft limit on open files.
TEST(Run, ChildHasOnlyItsStandardStreamsWhereCloseRangeIsMissing) {
  runner::Invocation command{WITHOUT_CLOSE_RANGE};
  const CapturedRun run = command.args({CHILD_HELPER, "fds"}).time_limit(30s).run();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "0\n1\n2\n");
}

// The state letter of /proc/<pid>/stat, or '?' when it cannot be read.
char process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat(std::istreambuf_iterator<char>(in), {});
  const std::size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
}

// The runner is stopped (SIGSTOP) until its run's deadline has passed, and the program writes
// more than the capture cap and ends meanwhile: once continued, the runner finds the end and the
// pipes hung up, and the run is not one that reached its limit.
TEST(Run, ARunThatEndedWhileTheRunnerWasStoppedPastItsLimitDidNotTimeOut) {
  const runner_selftests::ScratchDir dir;
  const std::filesystem::path pid_file = dir.path() / "runner.pid";
  runner::Invocation command{STOPPED_RUNNER};
  // The program's parent is its run's supervisor; the runner wrote its pid to the file.
  const std::string script =
      "kill -STOP \"$(cat '" + pid_file.string() + "')\"; printf abcdefgh; exit 3";
  command.args({pid_file.string(), "/bin/sh", "-c", script}).time_limit(30s);
  CapturedRun run;
  std::thread runner_thread([&command, &run] { run = command.run(); });
  ASSERT_TRUE(runner_selftests::wait_for_file(pid_file, 10));
  pid_t pid = 0;
  for (int attempt = 0; attempt < 500 && pid == 0; ++attempt) {
    std::ifstream(pid_file) >> pid;
    std::this_thread::sleep_for(10ms);
  }
  bool stopped = false;
  for (int attempt = 0; attempt < 1000 && !stopped; ++attempt) {
    stopped = process_state(pid) == 'T';
    std::this_thread::sleep_for(10ms);
  }
  // Past the 1 s limit, then on again.
  std::this_thread::sleep_for(1500ms);
  ::kill(pid, SIGCONT);
  runner_thread.join();
  ASSERT_TRUE(stopped) << "the program did not stop the runner";
  EXPECT_EQ(run.out, "timed out: no, exit code: 3\n") << run.err;
}

TEST(Run, ConcurrentRunsKeepTheirOwnOutput) {
  constexpr int runs = 12;
  std::vector<CapturedRun> results(runs);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i) {
    threads.emplace_back([i, &results] {
      const std::size_t size = std::size_t{100'000} * static_cast<std::size_t>(i + 1);
      results[static_cast<std::size_t>(i)] =
          helper({"spew-err", std::to_string(size)}).time_limit(30s).run();
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int i = 0; i < runs; ++i) {
    const CapturedRun& run = results[static_cast<std::size_t>(i)];
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err.size(), std::size_t{100'000} * static_cast<std::size_t>(i + 1));
  }
}

}  // namespace
}  // namespace runner_selftests
