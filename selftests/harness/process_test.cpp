// A whole test program run as a process: its exit status and where its output goes.
#include <stdio.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace harness_selftests {
namespace {

struct ProcessRun {
  int status = -1;
  std::string out;
};

/// Runs `command` through the shell; `out` is what it writes to its standard output.
ProcessRun run_shell(const std::string& command) {
  ProcessRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  std::array<char, 4096> buffer{};
  for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    run.out.append(buffer.data(), n);
  }
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

/// Runs `command` through the shell, its stderr thrown away.
ProcessRun run_tiny_suite_through(const std::string& shell_command) {
  return run_shell(shell_command + " 2>/dev/null");
}

/// Runs the tiny suite with `args` through the shell, its stderr thrown away.
ProcessRun run_tiny_suite(const std::string& args) {
  return run_tiny_suite_through(std::string(TINY_SUITE) + " " + args);
}

TEST(TinySuiteProcess, ExitsWith101WhenATestFails) {
  const ProcessRun run = run_tiny_suite("--test-threads 1");
  EXPECT_EQ(run.status, 101);
  EXPECT_NE(run.out.find("test fails ... FAILED\ntest passes ... ok\n"), std::string::npos)
      << run.out;
  EXPECT_NE(
      run.out.find("assertion `left == right` failed: one is not two\n  left: 1\n right: 2\n"),
      std::string::npos)
      << run.out;
}

TEST(TinySuiteProcess, ExitsWith0WhenTheFailureIsFilteredOut) {
  EXPECT_EQ(run_tiny_suite("passes").status, 0);
  EXPECT_EQ(run_tiny_suite("--skip fails").status, 0);
}

/// Runs the tiny suite with `args` on a pseudo-terminal `columns` wide, its tests' sleep set to
/// 1.5 s; `term` is the terminal type.
ProcessRun run_tiny_suite_on_terminal(const std::string& term, const std::string& args,
                                      unsigned columns = 60) {
  return run_tiny_suite_through("TERM=" + term +
                                " TINY_SUITE_SLEEP_MS=1500 python3 " RUN_IN_PTY " " +
                                std::to_string(columns) + " " TINY_SUITE " " + args);
}

TEST(TinySuiteOnATerminal, TheStatusLineCountsTheSecondsAndIsErasedAtTheEnd) {
  const ProcessRun run = run_tiny_suite_on_terminal("xterm", "--color never passes sleeps");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\r0/2 done, running: passes 0s, sleeps 0s\x1b[K"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\r1/2 done, running: sleeps 1s\x1b[K"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\r\x1b[Ktest sleeps ... ok\n"), std::string::npos) << run.out;
  const std::size_t last_erase = run.out.rfind("\x1b[K");
  ASSERT_NE(last_erase, std::string::npos);
  EXPECT_EQ(run.out.find("running:", last_erase), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\ntest result: ok. 2 passed;", last_erase), std::string::npos) << run.out;
}

// The width is the terminal's own: 36 columns leave the two names four characters each, so that
// both keep their seconds; once one has finished the other has room again.
TEST(TinySuiteOnATerminal, OnANarrowTerminalTheNamesAreShortenedToKeepTheSeconds) {
  const ProcessRun run = run_tiny_suite_on_terminal("xterm", "--color never passes sleeps", 36);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\r0/2 done, running: pas~ 0s, sle~ 0s\x1b[K"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\r1/2 done, running: sleeps 1s\x1b[K"), std::string::npos) << run.out;
}

TEST(TinySuiteOnATerminal, NoStatusLineInTerseOrOnADumbTerminalOrThroughAPipe) {
  for (const auto& [term, args] : {std::pair{"xterm", "-q sleeps"}, std::pair{"dumb", "sleeps"}}) {
    const ProcessRun run = run_tiny_suite_on_terminal(term, args);
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_EQ(run.out.find("running:"), std::string::npos) << run.out;
  }
  const ProcessRun piped =
      run_tiny_suite_through("TERM=xterm TINY_SUITE_SLEEP_MS=1500 " TINY_SUITE " sleeps");
  EXPECT_EQ(piped.out.find("running:"), std::string::npos) << piped.out;
}

TEST(TinySuiteProcess, BadOptionExits101) {
  EXPECT_EQ(run_tiny_suite("--bogus-flag").status, 101);
}

struct UnwritableCase {
  const char* label;
  const char* args;
  /// Where standard output goes: "full" (/dev/full), "closed_pipe" (a pipe whose reader has
  /// gone) or "closed" (no descriptor 1 at all).
  const char* sink;
  const char* reason;
};

std::string unwritable_case_name(const testing::TestParamInfo<UnwritableCase>& row) {
  return std::string(row.param.label) + "_" + row.param.sink;
}

class TinySuiteUnwritableReport : public testing::TestWithParam<UnwritableCase> {};

// A report that cannot be written fails the run, whatever the tests did: one error line on
// stderr names the stream and the reason, and the exit status is 101.
TEST_P(TinySuiteUnwritableReport, FailsWithOneErrorLine) {
  const UnwritableCase& param = GetParam();
  const std::string suite = std::string(TINY_SUITE) + " " + param.args;
  std::string command;
  if (std::string_view(param.sink) == "full") {
    command = suite + " 2>&1 >/dev/full";
  } else if (std::string_view(param.sink) == "closed") {
    command = suite + " 2>&1 >&-";
  } else {
    // The reader end is closed before the program starts, and SIGPIPE is ignored (as the
    // suite's main has it), so that writes fail with EPIPE; stderr comes back on stdout.
    command =
        "python3 -c 'import os, signal, subprocess, sys; r, w = os.pipe(); os.close(r); "
        "ignore = lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN); "
        "sys.exit(subprocess.run(sys.argv[1:], stdout=w, stderr=sys.stdout, "
        "preexec_fn=ignore).returncode)' " +
        suite;
  }
  const ProcessRun run = run_shell(command);
  EXPECT_EQ(run.status, 101) << command;
  EXPECT_EQ(run.out,
            std::string("error: could not write to standard output: ") + param.reason + "\n")
      << command;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TinySuiteUnwritableReport,
    testing::Values(
        UnwritableCase{"pretty", "passes", "full", "No space left on device"},
        UnwritableCase{"terse", "-q passes", "full", "No space left on device"},
        UnwritableCase{"json", "--format json passes", "full", "No space left on device"},
        // The document is written at the end only: its last write and flush count.
        UnwritableCase{"junit", "--format junit passes", "full", "No space left on device"},
        UnwritableCase{"list", "--list", "full", "No space left on device"},
        UnwritableCase{"help", "--help", "full", "No space left on device"},
        UnwritableCase{"pretty", "passes", "closed_pipe", "Broken pipe"},
        UnwritableCase{"junit", "--format junit passes", "closed_pipe", "Broken pipe"},
        UnwritableCase{"pretty", "passes", "closed", "Bad file descriptor"}),
    unwritable_case_name);

}  // namespace
}  // namespace harness_selftests
