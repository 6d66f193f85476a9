// Running the suite built against the scripted zandle, and reading what it left.
#include "suite_run.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include <unistd.h>

#include "scripted_zandle/outside.hpp"
#include "scripted_zandle/outside_tree.hpp"

namespace scenarios_selftests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds, runs and examines child runs of the suite for the scenario tests. The two invocation
// builders pass through one function for the environment, so a direct run and a wrapped one differ
// only in command line, limits and the outside directory. Afterwards the helpers read what is
// left: the report text, the files in a directory, the process table and the start log. The log's
// path is fixed when the fixture is built, handed to the child through its environment, and read
// back by counting lines or collecting pids.
void set_suite_environment(runner::Invocation& suite, std::string_view mode,
                           std::string_view start_log, std::string_view outside,
                           std::string_view tmp) {
  // An empty `tmp` means no TMPDIR is set here, rather than one set to an empty path.
  if (!tmp.empty()) {
    suite.env("TMPDIR", tmp);
  }
  suite.env("SCRIPTED_ZANDLE_MODE", mode)
      .env("SCRIPTED_ZANDLE_LOG", start_log)
      .env(scripted_zandle::outside_dir_variable, outside)
      .env("HOME", "/nonexistent/suite-home")
      .env("USERPROFILE", "/nonexistent/suite-home")
      .env("VRK_HOME", "/nonexistent/suite-vrk")
      .env("VRK_TRAMPOLINE_GUARD", "0")
      .env("ZANDLE_EXECUTABLE", "");
}

runner::Invocation suite_invocation(std::string_view mode, std::string_view start_log,
                                    std::string_view outside, std::string_view tmp) {
  runner::Invocation suite{fs::path(SCRIPTED_SUITE)};
  set_suite_environment(suite, mode, start_log, outside, tmp);
  // 256 << 20 is 268,435,456 bytes, or 256 MiB. Callers may set a shorter time limit on the
  // returned invocation, as the fail-fast test does.
  suite.time_limit(120s).capture_cap(std::size_t{256}
                                     << 20);  // reports that show a cut stream are larger still
  return suite;
}

runner::Invocation wrapped_suite_invocation(const fs::path& wrapper,
                                            std::initializer_list<std::string_view> wrapper_args,
                                            std::string_view mode, std::string_view start_log,
                                            std::string_view tmp) {
  runner::Invocation suite{wrapper};
  // The order matters: the wrapper's arguments come first, then the suite's path as the command to
  // wrap, so whatever a caller adds later lands behind the path and goes to the suite.
  suite.args(wrapper_args).args({SCRIPTED_SUITE}).time_limit(60s);
  set_suite_environment(suite, mode, start_log, "", tmp);
  return suite;
}

SuiteRun run_suite(std::string_view mode, std::initializer_list<std::string_view> args,
                   std::string_view start_log, std::string_view outside, std::string_view tmp) {
  runner::CapturedRun run = suite_invocation(mode, start_log, outside, tmp).args(args).run();
  // The exit code stays optional: a run without one compares unequal to every number, so a check
  // for 0 or 101 fails.
  return {run.exit_code, std::move(run.out), std::move(run.err)};
}

// Cuts from the middle, where 32 KiB are kept at either end. A report of 100,000 bytes loses
// 100,000 - 65,536 = 34,464 of them to the [...] mark.
std::string shown(const std::string& report) {
  constexpr std::size_t limit = 64 * 1024;
  if (report.size() <= limit) {
    return report;
  }
  return report.substr(0, limit / 2) + "\n[...]\n" + report.substr(report.size() - limit / 2);
}

// A file that cannot be opened reads as an empty string, without an error.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string names_in(const fs::path& dir) {
  std::string names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names += entry.path().filename().string() + " ";
  }
  return names;
}

// Directory iteration has no fixed order, so the sort is what lets a caller pick an entry by
// index.
std::vector<std::string> sorted_names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Takes the first occurrence of the marker, wherever in a line it stands. With "note: home kept at
// /t/a\n" the marker is 19 long, the newline is at 23, and the 4 characters between are returned.
// Without a closing newline the count becomes huge and substr stops at the end of the report.
std::string line_after(const std::string& report, std::string_view marker) {
  const std::size_t at = report.find(marker);
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t start = at + marker.size();
  return report.substr(start, report.find('\n', start) - start);
}

void expect_outside_files_unchanged(const fs::path& outside) {
  for (const fs::directory_entry& entry : fs::directory_iterator(outside)) {
    const std::string name = entry.path().filename().string();
    // These two are left to the comparison after the loop: the tree is a directory and the record
    // describes it, so neither holds the plain text expected of the other files.
    if (name == scripted_zandle::fake_dir_name || name == scripted_zandle::fake_record_name) {
      continue;
    }
    EXPECT_EQ(read_bytes(entry.path()), scripted_zandle::outside_file_text)
        << "written to: " << entry.path();
  }
  const fs::path record = outside / scripted_zandle::fake_record_name;
  // Without a record no fake tree was noted, and there is nothing to compare.
  if (fs::exists(record)) {
    // Compared whole, not shown: the tree holds databases of a megabyte.
    EXPECT_TRUE(scripted_zandle::describe_tree(outside / scripted_zandle::fake_dir_name) ==
                read_bytes(record))
        << "the suite changed the fake tree outside the test home";
  }
}

bool ends_soon(pid_t pid) {
  // At most 100 looks with 50 ms between them, so about five seconds before giving up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field;
    std::string name;
    char state = '?';
    // The line begins with the pid, the name in parentheses and the state letter. A process that
    // is gone has no such file, so the read fails, which counts as ended; Z is a process that has
    // died but is not yet reaped by its parent.
    if (!(stat >> pid_field >> name >> state) || state == 'Z' || state == 'X') {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

namespace {

// A name for the log that no other test's log has: the test's full name, without the '/' that a
// table of cases puts in it.
std::string log_name() {
  // Null outside a running test. StartLog is a base of the fixtures, which gtest constructs per
  // test, so the pointer is set by then.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  std::replace(name.begin(), name.end(), '/', '_');
  // The pid keeps test processes that run side by side from sharing a log.
  return "scenarios_test_starts_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace

// Only the path is made here; the file appears when a started CLI writes to it.
StartLog::StartLog() : path_(fs::temp_directory_path() / log_name()) {}

StartLog::~StartLog() {
  std::error_code ignored;
  // The overload with an error code does not throw, as a destructor must not, and a log that was
  // never written is no failure.
  fs::remove(path_, ignored);
}

// A log that does not exist gives no lines and so 0, which is what runs that must not start the
// CLI are checked against.
std::size_t StartLog::starts() const {
  std::ifstream in(path_);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) {
    ++lines;
  }
  return lines;
}

std::vector<pid_t> StartLog::started_pids() const {
  std::ifstream in(path_);
  std::vector<pid_t> pids;
  std::string word;
  // Reads pairs of a word and a number, and stops at the first pair that does not parse, keeping
  // the pids found before it.
  for (pid_t pid = 0; in >> word >> pid;) {
    pids.push_back(pid);
  }
  return pids;
}

}  // namespace scenarios_selftests
