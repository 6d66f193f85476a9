// The table of cases against the scripted zandle: the suite runs one test under each fault and
// fails with its exact message, or passes, and never touches what lies outside the test home.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "report_match.hpp"
#include "scenario_cases.hpp"
#include "suite_run.hpp"
#include "support/temp_dir.hpp"

namespace scenarios_selftests {
namespace {

// The first line of /etc/passwd, which no report may show: a context file may link to it.
std::string passwd_line() {
  std::ifstream in("/etc/passwd");
  std::string line;
  std::getline(in, line);
  return line;
}

class ScenarioCase : public ::testing::TestWithParam<Case> {};

TEST_P(ScenarioCase, SuiteReportsTheExpectedOutcome) {
  const Case& c = GetParam();
  const suite::TempDir outside("scenario_outside-");
  const suite::TempDir tmp("scenario_tmp-");
  const SuiteRun run =
      run_suite(c.mode, {"--exact", c.test}, "", outside.path().string(), tmp.path().string());
  expect_outside_files_unchanged(outside.path());
  EXPECT_EQ(names_in(tmp.path()), "") << "the suite left these in its temp dir";
  const std::string outside_line = passwd_line();
  EXPECT_TRUE(outside_line.empty() || run.out.find(outside_line) == std::string::npos)
      << "a report shows a file outside the home:\n"
      << shown(run.out);
  const std::string test(c.test);
  if (c.failure.empty()) {
    EXPECT_EQ(run.exit_code, 0) << shown(run.out);
    EXPECT_NE(run.out.find("test " + test + " ... ok\n"), std::string::npos) << shown(run.out);
    EXPECT_NE(
        run.out.find("test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 9 filtered out"),
        std::string::npos)
        << shown(run.out);
    return;
  }
  EXPECT_EQ(run.exit_code, 101) << shown(run.out);
  EXPECT_NE(run.out.find("test " + test + " ... FAILED\n"), std::string::npos) << shown(run.out);
  // The message must be the test's whole failure: from the line after "panicked" (with or
  // without a location) to the end of a line.
  const std::string expected = "thread '" + test + "' panicked{any}:\n" + c.failure + "\n";
  EXPECT_TRUE(report_contains(run.out, expected))
      << describe_difference(run.out, expected) << "expected the report to carry:\n"
      << c.failure << "\n--- report ---\n"
      << shown(run.out);
}

INSTANTIATE_TEST_SUITE_P(ScriptedZandle, ScenarioCase,
                         ::testing::ValuesIn(scenario_cases().begin(), scenario_cases().end()),
                         [](const ::testing::TestParamInfo<Case>& case_info) {
                           return std::string(case_info.param.name);
                         });

}  // namespace
}  // namespace scenarios_selftests
