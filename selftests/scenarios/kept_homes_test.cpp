// Kept homes: which homes --keep-homes keeps, what stays beside them, the re-run line, and what
// a CLI that moves its home or traps the marker does to them.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "runner/invocation.hpp"
#include "suite_run.hpp"
#include "support/temp_dir.hpp"

namespace scenarios_selftests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KeptHomes : public SuiteRunTest {};

TEST_F(KeptHomes, KeepHomesKeepsAFailingHomeWithItsOutputAndARerunLineThatShRunsAgain) {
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
                         "\nnote: re-run: " + rerun + "\nnote: re-run this test: "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\n\nran: " + rerun + "\nended: exited with 1 after "), std::string::npos)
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

// Without --keep-homes the home is gone when the report is read: the run's line says so, and the
// line that re-runs the test, pasted into sh from another directory, runs that one test again,
// which fails the same way and keeps its home.
TEST_F(KeptHomes, TheRerunLineOfATestWhoseHomeIsGoneRunsItAgainAndKeepsItsHome) {
  const suite::TempDir tmp("keep_homes_test-");
  constexpr std::string_view test = "sollo_download_appends_pending_commune";
  const SuiteRun run = run_suite("exit-1", {"--exact", test}, log(), "", tmp.path().string());
  EXPECT_EQ(run.exit_code, 101) << run.out;
  EXPECT_EQ(names_in(tmp.path()), "");
  const std::string line = line_after(run.out, "note: re-run this test: ");
  ASSERT_FALSE(line.empty()) << run.out;
  // The temp dir's and the CLI's paths need no quotes here; the suite's is always quoted.
  EXPECT_EQ(line, "ZANDLE_EXECUTABLE=" + std::string(SCRIPTED_ZANDLE) +
                      " TMPDIR=" + tmp.path().string() + " '" + std::string(SCRIPTED_SUITE) +
                      "' --exact " + std::string(test) + " --keep-homes");
  EXPECT_NE(run.out.find("  # the home is removed when the test ends\nended: exited with 1 after "),
            std::string::npos)
      << run.out;
  // The message up to the output, which carries the time of the run.
  const std::string message = line_after(run.out, "assertion `left == right` failed: ");
  ASSERT_NE(message.find("stdout="), std::string::npos) << run.out;

  runner::Invocation sh{fs::path("/bin/sh")};
  set_suite_environment(sh, "exit-1", log(), "", "");
  sh.args({"-c", line}).current_dir("/").time_limit(60s);
  const runner::CapturedRun again = sh.run();
  EXPECT_EQ(again.exit_code, 101) << again.out << again.err;
  EXPECT_NE(again.out.find("running 1 test\ntest " + std::string(test) + " ... FAILED\n"),
            std::string::npos)
      << again.out;
  EXPECT_TRUE(line_after(again.out, "assertion `left == right` failed: ")
                  .starts_with(message.substr(0, message.find("stdout="))))
      << again.out;
  const fs::path home = line_after(again.out, "note: home kept at ");
  EXPECT_EQ(home.parent_path(), tmp.path()) << again.out;
  EXPECT_EQ(starts(), 2U);
}

TEST_F(KeptHomes, KeepHomesLeavesNoHomeOfAPassingTestButKeepHomesAllKeepsEveryOneNamedOnStderr) {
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
TEST_F(KeptHomes, KeepHomesAllKeepsEveryHomeWhenTheTempDirIsALink) {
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
TEST_F(KeptHomes, AKeptHomeThatTheCliMovedIsMovedBackToThePathItWasMadeAt) {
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

// A FIFO the CLI put where the kept marker goes neither blocks the suite nor keeps the home: the
// report says the home is not marked, and a later run's sweep removes the home but not the FIFO.
TEST_F(KeptHomes, AFifoAtTheKeptMarkersNameIsNotWaitedOnAndKeepsNothing) {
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

// A kept home writes the CLI's streams beside it from the run the test held, not from a copy:
// a flood of 64 MiB on each stream costs the suite the same memory with --keep-homes as without,
// and the kept files hold every byte.
TEST_F(KeptHomes, AKeptHomesOutputIsNotASecondCopyOfTheRunsStreams) {
  const auto peak_rss_kib = [this](std::initializer_list<std::string_view> keep,
                                   const fs::path& tmp) {
    std::ofstream("/proc/self/clear_refs") << "5";
    runner::Invocation suite =
        suite_invocation("floods-invalid-bytes+exit-1", log(), "", tmp.string());
    const runner::CapturedRun run =
        suite.args({"--test-threads", "1", "--exact", "scan_emits_file_drop_event"})
            .args(keep)
            .run();
    EXPECT_EQ(run.exit_code, 101) << shown(run.out);
    return run.peak_rss_kib.value_or(0);
  };
  const suite::TempDir tmp("keep_homes_test-");
  const long without = peak_rss_kib({}, tmp.path());
  const long kept = peak_rss_kib({"--keep-homes"}, tmp.path());
  ASSERT_GT(without, 128 * 1024) << "the suite held both streams";
  EXPECT_LT(kept, without + 32 * 1024) << "without: " << without << " KiB";
  const std::string flood(std::size_t{64} << 20, '\xff');
  for (const std::string& name : sorted_names_in(tmp.path())) {
    if (name.ends_with(".stdout") || name.ends_with(".stderr")) {
      const std::string bytes = read_bytes(tmp.path() / name);
      EXPECT_TRUE(bytes == flood) << name << " holds " << bytes.size() << " bytes";
    }
  }
  EXPECT_EQ(sorted_names_in(tmp.path()).size(), 4U);
}

}  // namespace
}  // namespace scenarios_selftests
