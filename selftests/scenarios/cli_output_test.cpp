// What the CLI's output does to a run: a leftover process that holds it open, and floods of
// invalid bytes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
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

// A process the CLI left is given the leak timeout after the CLI's exit (100 ms unless
// --leak-timeout says otherwise): one that still holds the output, or still runs, then is
// killed and the test is marked LEAK, its verdict standing unless --leak-fail; one that ends
// within the timeout is no leak. The leftovers hold on for 2 s (briefly) and 100 s (open).
TEST_F(CliOutput, ALeftoverIsALeakOnceTheLeakTimeoutHasPassedAfterTheCliExited) {
  struct Case {
    const char* name;
    const char* mode;
    std::vector<std::string_view> options;
    std::optional<std::int32_t> exit_code;
    std::string err;
  };
  const std::string test = "scan_emits_file_drop_event";
  const std::string leak = "LEAK " + test + ": zandle exited with 0, but a process it left behind ";
  const std::vector<Case> cases = {
      {"holds the output",
       "holds-output-open",
       {},
       0,
       leak + "held its output open 100 ms after it exited and was killed\n"},
      {"still runs",
       "leaves-quiet-sleeper",
       {},
       0,
       leak + "still ran 100 ms after it exited and was killed\n"},
      {"a longer timeout", "holds-output-briefly", {"--leak-timeout", "5s"}, 0, ""},
      {"a timeout past the limit",
       "holds-output-open",
       {"--leak-timeout", "1m"},
       0,
       leak + "held its output open until the 15 s limit and was killed\n"},
      {"--leak-fail",
       "holds-output-open",
       {"--leak-fail"},
       101,
       leak + "held its output open 100 ms after it exited and was killed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner::Invocation suite = suite_invocation(c.mode, log());
    suite.args({"--exact", test, "--format", "json"})
        .args(std::vector<std::string>(c.options.begin(), c.options.end()));
    const runner::CapturedRun run = suite.run();
    EXPECT_EQ(run.exit_code, c.exit_code) << shown(run.out) << run.err;
    EXPECT_EQ(run.err, c.err);
    const bool leaky = !c.err.empty();
    const std::string event = c.exit_code == 0 ? "ok" : "failed";
    EXPECT_NE(run.out.find(R"({ "type": "test", "name": ")" + test + R"(", "event": ")" + event),
              std::string::npos)
        << shown(run.out);
    EXPECT_EQ(run.out.find(R"("leaky": true)") != std::string::npos, leaky) << shown(run.out);
    if (c.exit_code != 0) {
      EXPECT_NE(run.out.find("(--leak-fail)"), std::string::npos) << shown(run.out);
    }
    for (const pid_t pid : started_pids()) {
      EXPECT_FALSE(group_has_members(pid)) << "a process of the CLI's group outlived the suite";
    }
  }
}

// The leak timeout is a duration as --stress-duration takes one; 0s tells a leak at once.
TEST_F(CliOutput, ABadLeakTimeoutIsRefused) {
  const SuiteRun run = run_suite("correct", {"--leak-timeout", "100"});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.err,
            "error: argument for --leak-timeout must be a number with a unit (h, m, s or ms), as "
            "in 100ms or 2s (was 100)\n");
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
