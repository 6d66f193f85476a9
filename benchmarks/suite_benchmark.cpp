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

bool passed(const runner::CapturedRun& run) {
  return run.exit_code == 0;
}

// Default threads (0) or serial (1). The iteration time is the suite's; x_baseline is the suite
// over the floor.
void BM_SuiteAgainstFloor(benchmark::State& state) {
  if (std::string_view(INSTANT_ZANDLE).empty()) {
    state.SkipWithError("built without the self-tests, so without an instant CLI");
    return;
  }
  const suite::TempDir temp_dir("fdi_benchmark-");
  runner::Invocation suite_run = program(FDI_SUITE, temp_dir);
  runner::Invocation floor_run = program(FDI_SUITE_FLOOR, temp_dir);
  if (state.range(0) == 1) {
    suite_run.args({"--test-threads", "1"});
    floor_run.arg("--serial");
  }
  bool all_passed = true;
  time_against_baseline(
      state, [&] { all_passed = passed(suite_run.run()) && all_passed; },
      [&] { all_passed = passed(floor_run.run()) && all_passed; });
  if (!all_passed) {
    state.SkipWithError("a test failed in the suite or its floor");
  }
}
BENCHMARK(BM_SuiteAgainstFloor)
    ->ArgName("serial")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
