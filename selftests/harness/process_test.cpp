// A whole test program run as a process: its exit status and where its output goes.
#include <stdio.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace harness_selftests {
namespace {

struct ProcessRun {
  int status = -1;
  std::string out;
};

/// Runs the tiny suite with `args` through the shell, its stderr thrown away.
ProcessRun run_tiny_suite(const std::string& args) {
  const std::string command = std::string(TINY_SUITE) + " " + args + " 2>/dev/null";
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

TEST(TinySuiteProcess, BadOptionExits101) {
  EXPECT_EQ(run_tiny_suite("--bogus-flag").status, 101);
}

}  // namespace
}  // namespace harness_selftests
