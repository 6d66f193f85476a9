// The re-run line of a kept home, run through sh: it starts exactly the program it names, with
// exactly the arguments and variables of the run, whatever bytes the paths and texts hold.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "runner/invocation.hpp"
#include "support/temp_dir.hpp"
#include "support/test_home.hpp"

namespace scenarios_selftests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_script(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, fs::perms::owner_all);
}

// Arguments and a value that sh would split, expand or run if they were not quoted.
const std::vector<std::string> awkward_args{
    "poll", "$(touch pwned)", "`touch pwned`", "it's", "-n", "a\nb", "x=y", "\xff\xfe", ""};
constexpr std::string_view awkward_guard = "1; touch pwned";

struct Row {
  std::string_view label;
  // The directory the run's home and program are in, below the scratch dir.
  std::string dir;
  // Empty: the program is <dir>/zandle and the working directory <dir>/work, both absolute.
  // Else the program's name in the working directory <dir>, both given relative.
  std::string relative_program;
};

class RerunLine : public ::testing::TestWithParam<Row> {};

TEST_P(RerunLine, ShRunsTheNamedProgramWithExactlyTheRunsArgumentsAndVariables) {
  const Row& row = GetParam();
  const suite::TempDir scratch("rerun_line_test-");
  const fs::path home = scratch.path() / row.dir;
  const bool relative = !row.relative_program.empty();
  const fs::path work = relative ? home : home / "work";
  fs::create_directories(work);
  const fs::path program = relative ? fs::path(row.relative_program) : home / "zandle";
  fs::create_symlink(SCRIPTED_ZANDLE, relative ? work / program : program);

  // Decoys for every word that a misquoted line could run instead, found first in PATH.
  const fs::path decoys = scratch.path() / "decoys";
  fs::create_directories(decoys);
  const fs::path decoy_log = scratch.path() / "decoy.log";
  for (const std::string_view name : {"poll", "zandle", "-", "-zandle"}) {
    write_script(decoys / name,
                 "#!/bin/sh\necho \"decoy $0 ran\" >> '" + decoy_log.string() + "'\n");
  }

  if (relative) {
    // Where `cd` would go if it looked the working directory up in CDPATH.
    fs::create_directories(scratch.path() / "cdpath" / row.dir);
  }

  runner::Invocation command{program};
  command.env("HOME", home.string())
      .env("USERPROFILE", home.string())
      .env("VRK_HOME", (home / ".vrk").string())
      .env("VRK_TRAMPOLINE_GUARD", awkward_guard)
      .current_dir(relative ? fs::path(row.dir) : work)
      .args(awkward_args);
  const std::string line = suite::rerun_command(command);

  const fs::path record = scratch.path() / "record";
  runner::Invocation sh{fs::path("/bin/sh")};
  sh.args({"-c", line})
      .current_dir(scratch.path())
      .env("PATH", decoys.string() + ":/usr/bin:/bin")
      .env("CDPATH", (scratch.path() / "cdpath").string())
      .env("SCRIPTED_ZANDLE_RECORD", record.string())
      .env("HOME", "/nonexistent/shell-home")
      .time_limit(30s);
  const runner::CapturedRun ran = sh.run();
  EXPECT_EQ(ran.exit_code, 0) << line << "\n" << ran.err;

  std::string expected;
  for (const std::string& argument : awkward_args) {
    expected += argument + '\0';
  }
  expected += "cwd=" + fs::canonical(work).string() + '\0';
  expected += "HOME=" + home.string() + '\0';
  expected += "USERPROFILE=" + home.string() + '\0';
  expected += "VRK_HOME=" + (home / ".vrk").string() + '\0';
  expected += "VRK_TRAMPOLINE_GUARD=" + std::string(awkward_guard) + '\0';
  EXPECT_EQ(read_bytes(record), expected) << line;
  EXPECT_FALSE(fs::exists(decoy_log)) << line << "\n" << read_bytes(decoy_log);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch.path())) {
    EXPECT_NE(entry.path().filename(), "pwned") << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AwkwardPaths, RerunLine,
    ::testing::Values(Row{"spaces", "two  words", ""}, Row{"quotes", "it's \"quoted\"", ""},
                      Row{"command_substitution", "$(touch pwned)", ""},
                      Row{"backticks", "`touch pwned`", ""}, Row{"line_end", "line\nend", ""},
                      Row{"equals_sign", "build=release", ""}, Row{"leading_dash", "-n", ""},
                      Row{"not_utf8", "\xff\xfe\x80", ""},
                      Row{"program_without_slash", "plain", "zandle"},
                      Row{"relative_leading_dash", "-P", "-zandle"},
                      Row{"relative_dash_alone", "-", "-"}),
    [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace scenarios_selftests
