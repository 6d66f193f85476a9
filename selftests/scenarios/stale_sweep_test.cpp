// The sweep of stale homes: a run that runs tests removes the homes of killed suites and nothing
// else, not even the live home of a suite in another PID namespace.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "cleanup/owner.hpp"
#include "runner/invocation.hpp"
#include "suite_run.hpp"
#include "support/temp_dir.hpp"

namespace scenarios_selftests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StaleHomeSweep : public SuiteRunTest {};

// The suite run as pid 1 of a PID namespace of its own that shares the file system (as in a
// container): the pid and start time in its homes' names mean nothing outside. It is killed
// with the namespace when unshare ends.
runner::Invocation namespaced_suite(std::string_view mode, std::string_view test,
                                    std::string_view start_log, const fs::path& tmp) {
  runner::Invocation suite = wrapped_suite_invocation(
      "/usr/bin/unshare", {"--pid", "--fork", "--mount-proc", "--kill-child=SIGKILL"}, mode,
      start_log, tmp.string());
  suite.args({"--exact", test});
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
TEST_F(StaleHomeSweep, TheSweepLeavesTheLiveHomeOfASuiteInAnotherPidNamespace) {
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
TEST_F(StaleHomeSweep, AKilledSuitesHomeIsSweptOnlyByARunThatRunsTests) {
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

TEST_F(StaleHomeSweep, TheNextRunRemovesTheHomesOfAKilledSuiteAndNothingElse) {
  const suite::TempDir tmp("stale_homes_test-");
  const suite::TempDir sentinel("stale_homes_sentinel-");
  std::ofstream(sentinel.path() / "file") << "outside";
  // SIGKILL leaves the suite no time to clean up: its homes stay, and its runs hang on.
  (void)wrapped_suite_invocation("/usr/bin/timeout", {"-s", "KILL", "3"}, "hangs", log(),
                                 tmp.path().string())
      .run();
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

}  // namespace
}  // namespace scenarios_selftests
