// Running the suite built against the scripted zandle, and reading what it left: shared by the
// test files of the whole runs, one concern each.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sys/types.h>

#include "runner/invocation.hpp"

namespace scenarios_selftests {

struct SuiteRun {
  std::optional<std::int32_t> exit_code;
  std::string out;
  std::string err;
};

/// Sets the suite's environment. The suite's own HOME and VRK_HOME are places that must not be
/// used, to show that every run of the CLI gets its test's home instead. `start_log` is where the
/// scripted zandle logs each start, `outside` where it may leave files outside the test home, and
/// `tmp`, when given, the suite's temp dir.
void set_suite_environment(runner::Invocation& suite, std::string_view mode,
                           std::string_view start_log, std::string_view outside,
                           std::string_view tmp);

/// A run of the suite under the scripted zandle's `mode`, with that environment, a limit of two
/// minutes and room for the largest reports; no arguments yet.
runner::Invocation suite_invocation(std::string_view mode, std::string_view start_log = "",
                                    std::string_view outside = "", std::string_view tmp = "");

/// A run of the suite through `wrapper` (timeout, unshare, the pty runner): `wrapper_args`, then
/// the suite, with the suite's environment and a limit of a minute; the suite's own arguments
/// follow with args().
runner::Invocation wrapped_suite_invocation(const std::filesystem::path& wrapper,
                                            std::initializer_list<std::string_view> wrapper_args,
                                            std::string_view mode, std::string_view start_log,
                                            std::string_view tmp);

/// Runs the suite with `args` under the scripted zandle's `mode`.
SuiteRun run_suite(std::string_view mode, std::initializer_list<std::string_view> args,
                   std::string_view start_log = "", std::string_view outside = "",
                   std::string_view tmp = "");

/// The report as a failure shows it: whole when short, else its head and its tail.
std::string shown(const std::string& report);

std::string read_bytes(const std::filesystem::path& path);

/// The names in `dir`, each followed by a space, in the directory's order.
std::string names_in(const std::filesystem::path& dir);

/// The names in `dir`, sorted.
std::vector<std::string> sorted_names_in(const std::filesystem::path& dir);

/// The rest of the line after `marker`, or "" when the report has no such line.
std::string line_after(const std::string& report, std::string_view marker);

/// Every file that the CLI left in `outside` must still hold what it was made with, and a fake
/// tree it left there must be byte for byte as it recorded it.
void expect_outside_files_unchanged(const std::filesystem::path& outside);

/// True once the process is gone or a zombie; waits up to a few seconds for a killed one to die.
bool ends_soon(pid_t pid);

/// The log the scripted zandle writes a line to each time it starts, one per test and removed
/// after it: how often the suite started the CLI, and the pids of those runs.
class StartLog {
 public:
  StartLog();
  ~StartLog();
  StartLog(const StartLog&) = delete;
  StartLog& operator=(const StartLog&) = delete;

  std::string log() const { return path_.string(); }
  std::size_t starts() const;
  std::vector<pid_t> started_pids() const;

 private:
  std::filesystem::path path_;
};

/// A whole run of the suite with a log of the CLI's starts.
class SuiteRunTest : public ::testing::Test, public StartLog {};

}  // namespace scenarios_selftests
