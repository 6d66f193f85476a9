// A whole test program run as a process: its exit status and where its output goes.
#include <stdio.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

namespace harness_selftests {
namespace {

struct ProcessRun {
  int status = -1;
  std::string out;
};

/// Runs `command` through the shell, its stderr thrown away.
ProcessRun run_tiny_suite_through(const std::string& shell_command) {
  const std::string command = shell_command + " 2>/dev/null";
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

/// Runs the tiny suite with `args` on a pseudo-terminal 60 columns wide, its tests' sleep set to
/// 1.5 s; `term` is the terminal type.
ProcessRun run_tiny_suite_on_terminal(const std::string& term, const std::string& args) {
  return run_tiny_suite_through(
      "TERM=" + term + " TINY_SUITE_SLEEP_MS=1500 python3 " RUN_IN_PTY " 60 " TINY_SUITE " " +
      args);
}

TEST(TinySuiteOnATerminal, TheStatusLineCountsTheSecondsAndIsErasedAtTheEnd) {
  const ProcessRun run = run_tiny_suite_on_terminal("xterm", "--color never passes sleeps");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\rrunning: sleeps 0s\x1b[K"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\rrunning: sleeps 1s\x1b[K"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\r\x1b[Ktest sleeps ... ok\n"), std::string::npos) << run.out;
  const std::size_t last_erase = run.out.rfind("\x1b[K");
  ASSERT_NE(last_erase, std::string::npos);
  EXPECT_EQ(run.out.find("running:", last_erase), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\ntest result: ok. 2 passed;", last_erase), std::string::npos) << run.out;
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

}  // namespace
}  // namespace harness_selftests
