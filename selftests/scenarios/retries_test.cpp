// --retries against a CLI that fails each test's first run: every try starts again from a home
// of its own, and the tests that pass on the retry are FLAKY in the report, the run passing.
#include <gtest/gtest.h>

#include <cstdlib>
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

// The same run in the other formats: terse and JSON name the flaky tests, and the JUnit document,
// read whole by python3's ElementTree, passes them with a flakyFailure each that holds the failed
// first try.
TEST_F(Retries, FlakyTestsInTerseJsonAndJunit) {
  struct Case {
    std::string_view format;
    std::string expected;
  };
  const Case cases[] = {
      {"terse", "scan_emits_file_drop_event --- FLAKY (passed on try 2 of 2)\n"},
      {"json",
       R"({ "type": "test", "name": "scan_emits_file_drop_event", "event": "ok", "tries": 2, "flaky": true, "failed_tries": [ { "stdout": "\nthread 'scan_emits_file_drop_event' panicked at )"},
      {"junit", R"(<testcase classname="integration" name="scan_emits_file_drop_event" time=")"},
  };
  for (const Case& row : cases) {
    const suite::TempDir outside("retries_outside-");
    const SuiteRun run = run_suite("fails-first-try", {"--retries", "1", "--format", row.format},
                                   log(), outside.path().string());
    EXPECT_EQ(run.exit_code, 0) << shown(run.out);
    EXPECT_NE(run.out.find(row.expected), std::string::npos) << shown(run.out);
    if (row.format != "junit") {
      continue;
    }
    const fs::path report = outside.path() / "report.xml";
    std::ofstream(report) << run.out;
    const std::string check = R"py(python3 -c '
import sys, xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot().find("testsuite")
assert (suite.get("tests"), suite.get("failures"), suite.get("skipped")) == ("10", "0", "4")
flaky = [case.get("name") for case in suite.iter("testcase") if case.find("flakyFailure") is not None]
assert len(flaky) == 4, flaky
for failed in suite.iter("flakyFailure"):
    assert failed.get("type") == "assert" and failed.get("message"), failed.attrib
    assert "  left: Some(1)" in failed.find("stackTrace").text, failed.find("stackTrace").text
' )py";
    EXPECT_EQ(std::system((check + report.string()).c_str()), 0) << shown(run.out);
  }
}

}  // namespace
}  // namespace scenarios_selftests
