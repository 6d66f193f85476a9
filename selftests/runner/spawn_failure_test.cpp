// Programs that cannot be started: RunError with the program, the directory and the OS error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "runner/invocation.hpp"
#include "support.hpp"

namespace runner_selftests {
namespace {

using runner::Invocation;
using runner::RunError;

// Drives Invocation::run into failures before the program starts and checks the RunError it
// throws. The first test walks a table of these cases, builds an invocation from each and compares
// both the error number and the full message. The second passes text with an embedded NUL, which
// the builder accepts and run refuses. A run that returns normally is reported as a failure in
// both.
struct Failure {
  const char* name;
  std::filesystem::path program;
  // When empty, current_dir is not called and the message must name no directory.
  std::optional<std::filesystem::path> cwd;
  int error;
};

TEST(SpawnFailure, ThrowsRunErrorNamingProgramDirectoryAndOsError) {
  const runner_selftests::ScratchDir dir;
  const std::filesystem::path plain_file = dir.path() / "not-executable";
  std::ofstream(plain_file) << "#!/bin/sh\nexit 0\n";
  // With no execute bit set for anyone, even root gets EACCES.
  std::filesystem::permissions(
      plain_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const std::vector<Failure> failures = {
      {"missing program", dir.path() / "zandle", std::nullopt, ENOENT},
      {"missing program with a directory", dir.path() / "zandle", dir.path(), ENOENT},
      // A bare name is a path relative to the working directory, never looked up in PATH.
      {"bare name", "sh", dir.path(), ENOENT},
      {"file without execute permission", plain_file, std::nullopt, EACCES},
      {"directory as program", dir.path(), std::nullopt, EACCES},
      {"missing working directory", runner_selftests::child_helper, dir.path() / "gone", ENOENT},
  };
  // The helper program exists, so in the last case ENOENT can come only from the missing
  // directory.
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    Invocation invocation(f.program);
    invocation.arg("exit").arg("0");
    if (f.cwd) {
      invocation.current_dir(*f.cwd);
    }
    try {
      invocation.run();
      ADD_FAILURE() << "the run was carried out";
    } catch (const RunError& error) {
      EXPECT_EQ(error.os_error(), f.error);
      // For a missing program D/zandle run in D this builds: cannot start "D/zandle" in "D": No
      // such file or directory (os error 2).
      std::string expected = "cannot start \"" + f.program.string() + "\"";
      if (f.cwd) {
        expected += " in \"" + f.cwd->string() + "\"";
      }
      expected += ": " + std::generic_category().message(f.error) + " (os error " +
                  std::to_string(f.error) + ")";
      EXPECT_EQ(error.what(), expected);
    }
  }
}

TEST(SpawnFailure, TextWithANulByteIsRefusedNotCutShort) {
  using namespace std::string_literals;
  // The s suffix keeps the full length, three characters in "a\0b"s; a plain literal would end at
  // the NUL when converted to a string, and the test would pass harmless text.
  for (const auto& invocation :
       {Invocation(runner_selftests::child_helper).arg("argv").arg("a\0b"s),
        Invocation(runner_selftests::child_helper).arg("env").env("KEY", "x\0y"s)}) {
    try {
      invocation.run();
      ADD_FAILURE() << "the run was carried out";
    } catch (const RunError& error) {
      // The error number alone would not say what was wrong with the text, so the message must
      // mention NUL as well.
      EXPECT_EQ(error.os_error(), EINVAL);
      EXPECT_NE(std::string(error.what()).find("NUL"), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace runner_selftests
