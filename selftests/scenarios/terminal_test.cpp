// The suite on a terminal (through run_in_pty.py): a CLI cannot take it, and an interrupt erases
// the status line first.
#include <chrono>
#include <filesystem>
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

namespace fs = std::filesystem;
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

TEST_F(SuiteOnATerminal, OnATerminalAnInterruptErasesTheStatusLineFirst) {
  const suite::TempDir tmp("status_interrupt_test-");
  const runner::CapturedRun run =
      wrapped_suite_invocation("/usr/bin/python3", {RUN_IN_PTY, "--interrupt-after", "2.5", "100"},
                               "hangs", log(), tmp.path().string())
          .args({"--color", "never", "--exact", "scan_emits_file_drop_event"})
          .env("TERM", "xterm")
          .run();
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
#endif

}  // namespace
}  // namespace scenarios_selftests
