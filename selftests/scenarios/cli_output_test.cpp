// What the CLI's output does to a run: a leftover process that holds it open, and floods of
// invalid bytes.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "suite_run.hpp"

namespace scenarios_selftests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CliOutput : public SuiteRunTest {};

// True while some process is in the process group `group`.
bool group_has_members(pid_t group) {
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) {
      continue;
    }
    // After "pid (name) ": the state, the parent and the process group.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state = '?';
    pid_t parent = 0;
    pid_t process_group = 0;
    if (fields >> state >> parent >> process_group && process_group == group && state != 'Z') {
      return true;
    }
  }
  return false;
}

TEST_F(CliOutput, ARunWhoseLeftoverHoldsTheOutputPassesAsLeakyAndLeavesNothingRunning) {
  const SuiteRun run = run_suite(
      "holds-output-open", {"--exact", "scan_emits_file_drop_event", "--format", "json"}, log());
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(
      run.out.find(
          R"({ "type": "test", "name": "scan_emits_file_drop_event", "event": "ok", "leaky": true })"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(run.err,
            "LEAK scan_emits_file_drop_event: zandle exited with 0, but a process it left behind "
            "held its output open until the 15 s limit and was killed\n");
  const std::vector<pid_t> pids = started_pids();
  ASSERT_EQ(pids.size(), 1U);
  EXPECT_FALSE(group_has_members(pids[0])) << "a process of the CLI's group outlived the suite";
}

// Each live test's CLI writes 64 MiB of 0xff on each stream, which decode to three times as many
// bytes of U+FFFD: every failure block stays within 1 MiB, and the machine-readable reports
// still parse.
TEST_F(CliOutput, FloodsOfInvalidBytesGiveSmallFailureBlocksInEveryFormat) {
  constexpr std::size_t block_limit = std::size_t{1} << 20;
  // Splits the report at each occurrence of `opening`; the part before the first is dropped.
  const auto blocks = [](const std::string& report, std::string_view opening) {
    std::vector<std::string_view> found;
    const std::string_view text(report);
    for (std::size_t at = text.find(opening); at != std::string_view::npos;) {
      const std::size_t next = text.find(opening, at + opening.size());
      found.push_back(text.substr(at, next == std::string_view::npos ? next : next - at));
      at = next;
    }
    return found;
  };
  const std::pair<const char*, std::string_view> formats[] = {
      {"pretty", "\n---- "}, {"terse", "\n---- "}, {"json", "\n{"}, {"junit", "<testcase"}};
  for (const auto& [format, opening] : formats) {
    const SuiteRun run = run_suite("floods-invalid-bytes+exit-1", {"--format", format});
    EXPECT_EQ(run.exit_code, 101) << format;
    const std::vector<std::string_view> found = blocks(run.out, opening);
    EXPECT_GE(found.size(), 5U) << format;
    for (const std::string_view block : found) {
      EXPECT_LE(block.size(), block_limit) << format << ": " << block.substr(0, 200);
    }
    EXPECT_NE(run.out.find(" bytes not shown "), std::string::npos) << format;
  }
}

}  // namespace
}  // namespace scenarios_selftests
