// ZANDLE_EXECUTABLE in the suite's environment: the CLI a run tests, where that path is shown,
// and a relative value refused before any test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "suite_process.hpp"
#include "support/temp_dir.hpp"

namespace suite_selftests {
namespace {

namespace fs = std::filesystem;

// A copy of the scripted zandle checks that settings.json names the copy, the program that
// runs, so a pass shows that the override reached both.
class CliOverride : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(SCRIPTED_ZANDLE, copy_);
    fs::permissions(copy_, fs::perms::owner_all);
  }
  std::string copy() const { return copy_.string(); }
  std::string start_log() const { return (dir_.path() / "starts.log").string(); }
  bool cli_started() const { return fs::exists(dir_.path() / "starts.log"); }

 private:
  suite::TempDir dir_{"cli_override-"};
  fs::path copy_ = dir_.path() / "zandle copy";
};

TEST_F(CliOverride, TheRunTestsTheProgramItNamesAndSaysSo) {
  const std::string copy = this->copy();
  const auto run = suite_selftests::run_scripted_suite(
      {{"ZANDLE_EXECUTABLE", copy}, {"SCRIPTED_ZANDLE_LOG", start_log()}},
      {"--format", "json", "--exact", "scan_emits_file_drop_event"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(run.out.starts_with(
      R"({ "type": "suite", "event": "started", "test_count": 1, "zandle": ")" + copy + "\" }\n"))
      << run.out;

  const auto help = suite_selftests::run_scripted_suite({{"ZANDLE_EXECUTABLE", copy}}, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("\nThis run:\n    zandle = " + copy + "\n"), std::string::npos)
      << help.out;
}

TEST_F(CliOverride, AnEmptyValueMeansTheBuiltInPath) {
  const auto run = suite_selftests::run_scripted_suite(
      {{"ZANDLE_EXECUTABLE", ""}}, {"--format", "json", "--exact", "scan_emits_file_drop_event"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(
      run.out.starts_with(R"({ "type": "suite", "event": "started", "test_count": 1, "zandle": ")" +
                          std::string(SCRIPTED_ZANDLE) + "\" }\n"))
      << run.out;
}

TEST_F(CliOverride, ARelativeValueEndsTheSuiteBeforeAnyTest) {
  for (const char* value : {"zandle", "./bin/zandle", "~/zandle"}) {
    for (const auto args : {std::initializer_list<std::string_view>{},
                            std::initializer_list<std::string_view>{"--list"}}) {
      const auto run = suite_selftests::run_scripted_suite(
          {{"ZANDLE_EXECUTABLE", value}, {"SCRIPTED_ZANDLE_LOG", start_log()}}, args);
      EXPECT_EQ(run.exit_code, 101) << value;
      EXPECT_EQ(run.out, "") << value;
      EXPECT_EQ(run.err, "error: ZANDLE_EXECUTABLE must be an absolute path (was \"" +
                             std::string(value) + "\")\n");
    }
  }
  EXPECT_FALSE(cli_started());
}

// A path that plainly cannot run is named once at the start; the live tests still try it and
// fail with their spawn messages.
TEST_F(CliOverride, ACliThatCannotRunIsNamedInOneWarningLine) {
  const fs::path not_executable = fs::path(copy()).parent_path() / "not executable";
  fs::copy_file(SCRIPTED_ZANDLE, not_executable);
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path directory = fs::path(copy()).parent_path();
  const std::pair<std::string, std::string> cases[] = {
      {directory.string() + "/missing/zandle", "does not exist"},
      {not_executable.string(), "is not executable"},
      {directory.string(), "is not a regular file"},
  };
  for (const auto& [path, problem] : cases) {
    const auto run = suite_selftests::run_scripted_suite({{"ZANDLE_EXECUTABLE", path}},
                                                         {"--exact", "scan_emits_file_drop_event"});
    EXPECT_EQ(run.exit_code, 101) << path;
    EXPECT_EQ(run.err, "warning: CLI under test \"" + path + "\" " + problem +
                           "; every live test will fail to spawn it\n")
        << path;
    EXPECT_NE(run.out.find("listener failed to spawn"), std::string::npos) << run.out;
  }
}

// The pretty report stays libtest's: the path is not in it.
TEST_F(CliOverride, PrettyOutputDoesNotShowThePath) {
  const auto run = suite_selftests::run_scripted_suite({{"ZANDLE_EXECUTABLE", copy()}},
                                                       {"--exact", "scan_emits_file_drop_event"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find(copy()), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace suite_selftests
