// The suite on a terminal (through run_in_pty.py): a CLI cannot take it, and an interrupt erases
// the status line first and draws nothing over its summary.
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "runner/invocation.hpp"
#include "scripted_zandle/confinement.hpp"
#include "suite_run.hpp"
#include "support/temp_dir.hpp"

namespace scenarios_selftests {
namespace {

using namespace std::chrono_literals;

class SuiteOnATerminal : public SuiteRunTest {};

#ifdef RUN_IN_PTY
// On a terminal with job control, a CLI that ignores SIGTTOU, sets TOSTOP and makes its own group
// the foreground would stop the suite at its next write, and could write to the terminal itself:
// each run is in a session of its own, without a controlling terminal, so it can do neither.
TEST_F(SuiteOnATerminal, ACliCannotTakeTheSuitesTerminal) {
  const suite::TempDir tmp("terminal_test-");
  const runner::CapturedRun run =
      wrapped_suite_invocation("/usr/bin/python3", {RUN_IN_PTY, "--job-control", "100"},
                               "takes-terminal", log(), tmp.path().string())
          .args({"--exact", "sollo_download_appends_pending_commune",
                 "sollo_download_appends_both_pending_when_both_exist"})
          .env("TERM", "dumb")
          .run();
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find(scripted_zandle::effects::terminal_text), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\ntest result: ok. 2 passed;"), std::string::npos) << run.out;
  EXPECT_EQ(starts(), 2U);
}

// The suite on a terminal 100 columns wide, its CLI hanging, interrupted after `seconds`.
runner::CapturedRun interrupted_on_a_terminal(std::string_view seconds,
                                              std::initializer_list<std::string_view> args,
                                              std::string_view start_log) {
  const suite::TempDir tmp("status_interrupt_test-");
  return wrapped_suite_invocation("/usr/bin/python3",
                                  {RUN_IN_PTY, "--interrupt-after", seconds, "100"}, "hangs",
                                  start_log, tmp.path().string())
      .args({"--color", "never"})
      .args(args)
      .env("TERM", "xterm")
      .run();
}

TEST_F(SuiteOnATerminal, OnATerminalAnInterruptErasesTheStatusLineFirst) {
  const runner::CapturedRun run =
      interrupted_on_a_terminal("2.5", {"--exact", "scan_emits_file_drop_event"}, log());
  EXPECT_EQ(run.exit_code, 130) << run.out << run.err;
  // Then what the run had done, and the interrupt's own line.
  EXPECT_NE(
      run.out.find("\r0/1 done, running: scan_emits_file_drop_event 2s\x1b[K\r\x1b[K\n"
                   "run interrupted by SIGINT: 0 passed; 0 failed; 0 ignored; 1 still "
                   "running; 0 not started\n\nstill running:\n    scan_emits_file_drop_event\n"
                   "interrupted: "),
      std::string::npos)
      << run.out;
}

// Ctrl-C just before a tick: the clean-up after the summary (killing the runs, removing the
// homes) outlasts the tick, and the status line must not come back over the summary.
TEST_F(SuiteOnATerminal, AfterAnInterruptAtATickNothingIsDrawnOverTheSummary) {
  const runner::CapturedRun run = interrupted_on_a_terminal(
      "2.99", {"scan_emits_file_drop_event", "signoff_listener_exits_zero"}, log());
  EXPECT_EQ(run.exit_code, 130) << run.out << run.err;
  const std::string summary_end =
      "still running:\n    scan_emits_file_drop_event\n    signoff_listener_exits_zero\n";
  const std::size_t at = run.out.find(summary_end);
  ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_TRUE(run.out.substr(at + summary_end.size()).starts_with("interrupted: ")) << run.out;
}
#endif

}  // namespace
}  // namespace scenarios_selftests
