// Whole runs ended by a stop signal: the report says what finished and what was still running,
// in the pretty format and as the JSON stream's last event, read by a JSON parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runner/invocation.hpp"
#include "suite_process.hpp"
#include "support/temp_dir.hpp"

namespace suite_selftests {
namespace {

using namespace std::chrono_literals;

// The listeners hang until they are stopped, one download passes and the other fails.
constexpr std::string_view mixed_mode = "listener-hangs+context-commune-only";

TEST(InterruptedRun, ThePrettySummaryNamesWhatFinishedAndWhatStillRan) {
  const auto run = run_scripted_suite_interrupted("TERM", 3, mixed_mode, {"--test-threads", "10"});
  ASSERT_EQ(run.exit_code, 143) << run.out << run.err;
  // The failure's text is kept, as a finished run's summary has it.
  EXPECT_NE(run.out.find("\nfailures:\n\n---- sollo_download_appends_both_pending_when_both_exist "
                         "stdout ----\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with(
      "\nfailures:\n    sollo_download_appends_both_pending_when_both_exist\n"
      "\nrun interrupted by SIGTERM: 1 passed; 1 failed; 4 ignored; 4 still running; 0 not "
      "started\n"
      "\npassed:\n    sollo_download_appends_pending_commune\n"
      "\nstill running:\n"
      "    listener_emits_init_stale_signoff_status_for_stale_file\n"
      "    scan_emits_file_drop_event\n"
      "    signoff_listener_exits_zero\n"
      "    stale_signoff_md_does_not_kill_fresh_live_start\n"))
      << run.out;
}

TEST(InterruptedRun, TheJsonStreamEndsWithAnInterruptedEvent) {
  const suite::TempDir dir("interrupted_run-");
  const auto run = run_scripted_suite_interrupted("INT", 3, mixed_mode,
                                                  {"--format", "json", "--test-threads", "10"});
  ASSERT_EQ(run.exit_code, 130) << run.out << run.err;
  // Every line is one JSON object; the last one's fields, as a JSON reader sees them.
  const SuiteRun read = read_with_python(dir.path(), R"(import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
last = events[-1]
print(sorted(last))
print(last["type"], last["event"], last["signal"], last["passed"], last["failed"],
      last["ignored"], last["not_started"], last["filtered_out"], isinstance(last["exec_time"], float))
print(last["running"])
print([e["event"] for e in events].count("interrupted"))
)",
                                         run.out);
  EXPECT_EQ(read.err, "");
  EXPECT_EQ(read.out,
            "['event', 'exec_time', 'failed', 'filtered_out', 'ignored', 'measured', "
            "'not_started', 'passed', 'running', 'signal', 'type']\n"
            "suite interrupted SIGINT 1 1 4 0 0 True\n"
            "['listener_emits_init_stale_signoff_status_for_stale_file', "
            "'scan_emits_file_drop_event', 'signoff_listener_exits_zero', "
            "'stale_signoff_md_does_not_kill_fresh_live_start']\n"
            "1\n")
      << run.out;
}

}  // namespace
}  // namespace suite_selftests
