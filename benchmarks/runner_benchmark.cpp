// Benchmarks of the process runner: the cost of one run, and capture throughput.
#include <benchmark/benchmark.h>

#include <string>

#include "runner/invocation.hpp"

namespace {

// One start, drain and reap of a program that does nothing: the runner's fixed cost per test.
void BM_RunTrue(benchmark::State& state) {
  const runner::Invocation command{"/bin/true"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(command.run());
  }
}
BENCHMARK(BM_RunTrue)->Unit(benchmark::kMillisecond);

// Capture of N MiB written to stdout at once.
void BM_CaptureMiB(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
  runner::Invocation command{"/usr/bin/head"};
  command.args({"-c", std::to_string(bytes), "/dev/zero"});
  for (auto _ : state) {
    const runner::CapturedRun run = command.run();
    benchmark::DoNotOptimize(run.out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CaptureMiB)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
