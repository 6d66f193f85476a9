// Whole runs whose report cannot be written: they fail with one error line, and still kill their
// CLI runs and remove their homes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "suite_process.hpp"
#include "support/temp_dir.hpp"

namespace suite_selftests {
namespace {

namespace fs = std::filesystem;

// What the run left in its temp dir.
std::vector<std::string> entries_of(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A reader that goes away after the first line: the next result cannot be written, so the run
// stops there, its listeners (which would hang until their limit) are killed and every home is
// removed; the status is the suite's, not the pipe's last command's.
TEST(UnwritableReport, AReaderThatGoesAwayStopsTheRunAndItsCliRuns) {
  const suite::TempDir tmp("unwritable_report-");
  const auto run = run_scripted_suite_in_shell(
      R"("$0" --test-threads 10 | head -1 >/dev/null; echo "suite exited ${PIPESTATUS[0]}")",
      "listener-hangs", tmp.path());
  EXPECT_EQ(run.out, "suite exited 101\n") << run.err;
  EXPECT_EQ(run.err, "error: could not write to standard output: Broken pipe\n");
  EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{});
}

// The JUnit document is written whole at the end; a full disk then fails the run that passed.
TEST(UnwritableReport, AJunitReportOnAFullDiskFailsAPassingRun) {
  const suite::TempDir tmp("unwritable_report-");
  const auto run = run_scripted_suite_in_shell(
      R"("$0" --format junit --exact scan_emits_file_drop_event >/dev/full)", "correct",
      tmp.path());
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.err, "error: could not write to standard output: No space left on device\n");
  EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{});
}

// The document written on an interrupt is checked too; the status stays the signal's.
TEST(UnwritableReport, AnInterruptedRunsDocumentThatCannotBeWrittenIsNamed) {
  const suite::TempDir tmp("unwritable_report-");
  const auto run = run_scripted_suite_in_shell(
      R"(timeout --preserve-status -s INT 3 "$0" --format junit >/dev/full)", "hangs", tmp.path());
  EXPECT_EQ(run.exit_code, 130);
  EXPECT_EQ(run.err,
            "error: could not write to standard output: No space left on device\n"
            "interrupted: stopped the running programs, removed test homes\n");
  EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace suite_selftests
