// The home directory of one test, laid out by the suite's make_test_home, and what is kept of it
// under --keep-homes.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "below.hpp"
#include "held_dir.hpp"
#include "runner/invocation.hpp"
#include "temp_dir.hpp"

namespace suite {

/// A throw-away home for one test: a fresh directory in the system's temp dir, held open from its
/// creation and removed with everything in it when the TestHome ends, wherever the CLI moved it.
///
/// Under --keep-homes the home of a failing test (the TestHome ends while its failure unwinds)
/// is kept instead, and under --keep-homes=all every home, moved back to the path it was made at
/// when the CLI moved it. The output of the CLI's run is written beside that path, in the suite's
/// temp dir, as "<home>.stdout" and "<home>.stderr"; a failing test's report ends with
/// "note: home kept at <home>" and "note: re-run: <command line for sh>", and a passing test's
/// kept home is named on standard error as "kept home of <test name> at <home>". A home that
/// could not be removed whole is named there as "home of <test name> left on disk: <what>". A
/// failing test's report ends, kept or not, with "note: re-run this test: <line>", which runs the
/// test alone again and keeps its home (test_rerun.hpp).
/// What of `test_name` a home's name carries, so that a kept home is found by its test: only its
/// letters a-z, digits and underscores, at most the first 40 of them; empty when none is left.
std::string home_label(std::string_view test_name);

class TestHome {
 public:
  explicit TestHome(TempDir dir);
  ~TestHome();
  TestHome(TestHome&&) noexcept = default;
  TestHome& operator=(TestHome&&) = delete;
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  /// The path the home was made at, which the CLI is given.
  const std::filesystem::path& root() const noexcept { return dir_.path(); }
  /// The held home, for reads of what the CLI left that never leave it; shown under root().
  Below below() const noexcept { return dir_.below(); }
  /// The held home, for making the set-up's entries in it (held_dir.hpp).
  HeldDir held() const { return HeldDir(dir_.below()); }
  /// Keeps the home instead of removing it when the TestHome ends, moved back to root() when the
  /// CLI moved it (TempDir::keep); nullopt when it is gone.
  std::optional<TempDir::Kept> keep() { return dir_.keep(); }

  /// Takes the run of the CLI made for this home and gives it back, held by the home until the
  /// home ends: a kept home writes the last run's output beside it from there, so that no stream
  /// of up to the capture cap is ever held twice. Earlier runs stay valid too.
  const runner::CapturedRun& record_run(const runner::Invocation& command,
                                        runner::CapturedRun run) const;
  /// Notes a run of the CLI for this home that could not be carried out: a kept home then has its
  /// re-run line and no output beside it.
  void record_unstarted_run(const runner::Invocation& command) const;

  /// What the `ran:` line of a run says of its home, since the line runs only while the home is
  /// there: "the home is removed when the test ends" when this run keeps no home (the failure
  /// report's "re-run this test" line then runs the test again and keeps it), else nothing.
  static std::string_view fate_of_home() noexcept;

 private:
  /// What a kept home shows of the CLI's last run: its re-run line, and the run when it was
  /// carried out.
  struct RunRecord {
    std::string rerun;
    const runner::CapturedRun* last = nullptr;
  };

  void keep_with_record() noexcept;
  void remove_or_name_what_is_left() noexcept;

  TempDir dir_;
  // Exceptions already in flight when the home was made, so that its end can tell a failure.
  int uncaught_at_start_;
  // Bookkeeping beside the home, not part of it: tests hold their home const. A deque, so that
  // the runs handed back stay where they are as more are added.
  mutable std::deque<runner::CapturedRun> runs_;
  mutable RunRecord record_;
};

/// "cd '<work>' && HOME=... USERPROFILE=... VRK_HOME=... VRK_TRAMPOLINE_GUARD=... '<cli>'
/// '<arg>'...": the command line that, pasted into sh, makes the same run of the CLI again,
/// whatever the bytes of the paths, the arguments and the values. Of the run's environment it
/// names the variables that the suite's cli_command sets.
std::string rerun_command(const runner::Invocation& command);

}  // namespace suite
