// Benchmark of the whole suite program against its floor (fdi_suite_floor: the work of the same
// live tests that cannot be done without, written plainly), both run against an instant CLI:
// what the suite adds to that work.
#include <benchmark/benchmark.h>

#include <string_view>

#include "baseline.hpp"
#include "runner/invocation.hpp"
#include "support/temp_dir.hpp"

namespace {

using fdi_benchmarks::time_against_baseline;

// The suite and its floor, each with the CLI named and their homes in `temp_dir`, so that the
// suite's sweep of stale homes reads a small directory and nothing is left in the real one.
runner::Invocation program(std::string_view path, const suite::TempDir& temp_dir) {
  runner::Invocation command{std::string(path)};
  command.env("ZANDLE_EXECUTABLE", INSTANT_ZANDLE).env("TMPDIR", temp_dir.path().string());
  return command;
}

// How a benchmark runs the suite and its floor, and what both must end with.
struct SuiteCase {
  bool serial = false;
  // The scripted zandle's mode, if any.
  std::string_view mode;
  bool expect_pass = true;
};

// Runs the suite against its floor in each iteration. The iteration time is the suite's;
// x_baseline is the suite over the floor.
void time_suite_against_floor(benchmark::State& state, const SuiteCase& how) {
  if (std::string_view(INSTANT_ZANDLE).empty()) {
    state.SkipWithError("built without the self-tests, so without an instant CLI");
    return;
  }
  const suite::TempDir temp_dir("fdi_benchmark-");
  runner::Invocation suite_run = program(FDI_SUITE, temp_dir);
  runner::Invocation floor_run = program(FDI_SUITE_FLOOR, temp_dir);
  if (how.serial) {
    suite_run.args({"--test-threads", "1"});
    floor_run.arg("--serial");
  }
  if (!how.mode.empty()) {
    for (runner::Invocation* command : {&suite_run, &floor_run}) {
      command->env("SCRIPTED_ZANDLE_MODE", how.mode);
    }
  }
  const auto as_expected = [&how](const runner::CapturedRun& run) {
    return (run.exit_code == 0) == how.expect_pass;
  };
  bool all_as_expected = true;
  time_against_baseline(
      state, [&] { all_as_expected = as_expected(suite_run.run()) && all_as_expected; },
      [&] { all_as_expected = as_expected(floor_run.run()) && all_as_expected; });
  if (!all_as_expected) {
    state.SkipWithError(how.expect_pass ? "a test failed in the suite or its floor"
                                        : "the suite or its floor passed against a flooding CLI");
  }
}

// Default threads (0) or serial (1).
void BM_SuiteAgainstFloor(benchmark::State& state) {
  time_suite_against_floor(state, {.serial = state.range(0) == 1, .mode = {}, .expect_pass = true});
}
BENCHMARK(BM_SuiteAgainstFloor)
    ->ArgName("serial")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Every live test fails with 64 MiB of invalid bytes on each stream of the CLI: what the suite
// adds to that work is its failure reports, which show only a head and a tail of each stream.
void BM_FailingFloodAgainstFloor(benchmark::State& state) {
  time_suite_against_floor(
      state, {.serial = false, .mode = "floods-invalid-bytes+exit-1", .expect_pass = false});
}
BENCHMARK(BM_FailingFloodAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
