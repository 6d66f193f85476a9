// --retries against a CLI that fails each test's first run: every try starts again from a home
// of its own, and the tests that pass on the retry are FLAKY in the report, the run passing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "suite_run.hpp"
#include "support/temp_dir.hpp"

namespace scenarios_selftests {
namespace {

namespace fs = std::filesystem;

class Retries : public SuiteRunTest {};

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST_F(Retries, EachTryHasAHomeOfItsOwnAndTheRunPassesWithFlakyTests) {
  const suite::TempDir outside("retries_outside-");
  const SuiteRun run =
      run_suite("fails-first-try", {"--retries", "2"}, log(), outside.path().string());
  EXPECT_EQ(run.exit_code, 0) << shown(run.out);
  // The two stale-signoff tests pass on a CLI that exits 1, so they pass on their first try.
  for (const char* flaky : {"scan_emits_file_drop_event", "signoff_listener_exits_zero",
                            "sollo_download_appends_both_pending_when_both_exist",
                            "sollo_download_appends_pending_commune"}) {
    EXPECT_NE(run.out.find(std::string("test ") + flaky + " ... FLAKY (passed on try 2 of 3)"),
              std::string::npos)
        << shown(run.out);
  }
  EXPECT_NE(run.out.find("test result: ok. 6 passed; 0 failed; 4 flaky; 4 ignored;"),
            std::string::npos)
      << shown(run.out);
  EXPECT_EQ(starts(), 10U);
  for (const char* prefix : {"scan1", "sgnf", "ctxd", "ctxd2"}) {
    const std::vector<std::string> homes =
        lines_of(outside.path() / ("tries-" + std::string(prefix)));
    ASSERT_EQ(homes.size(), 2U) << prefix;
    EXPECT_NE(homes[0], homes[1]) << prefix;
    // Neither is left behind.
    for (const std::string& home : homes) {
      EXPECT_FALSE(fs::exists(home)) << home;
    }
  }
}

}  // namespace
}  // namespace scenarios_selftests
