// Timing a benchmark against a baseline measured in the same run, so that its ratio survives a
// noisy machine where absolute times do not.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace fdi_benchmarks {

/// Runs `baseline` and then `subject` in each iteration. The benchmark's time is the subject's
/// (register it with UseManualTime()); the counters give the baseline's mean time in
/// milliseconds ("baseline_ms") and the subject's time as a multiple of it ("x_baseline").
template <class Subject, class Baseline>
void time_against_baseline(benchmark::State& state, Subject&& subject, Baseline&& baseline) {
  using Clock = std::chrono::steady_clock;
  std::chrono::duration<double> subject_total{0};
  std::chrono::duration<double> baseline_total{0};
  for (auto _ : state) {
    const auto start = Clock::now();
    baseline();
    const auto middle = Clock::now();
    subject();
    const auto end = Clock::now();
    baseline_total += middle - start;
    subject_total += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["baseline_ms"] = baseline_total.count() * 1000 / iterations;
  state.counters["x_baseline"] = subject_total.count() / baseline_total.count();
}

}  // namespace fdi_benchmarks
