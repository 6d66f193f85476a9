// Benchmarks of the process runner against bare system calls: the cost of one run, and capture
// throughput against a raw read loop on a pipe.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "baseline.hpp"
#include "runner/invocation.hpp"

extern "C" {
extern char** environ;
}

namespace {

using fdi_benchmarks::time_against_baseline;

// Starts `argv[0]` with posix_spawn, stdout on `out_fd` when given, and waits for it.
pid_t bare_spawn(const std::vector<const char*>& argv, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()),
                  environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void bare_wait(pid_t pid) {
  int status = 0;
  if (pid > 0) {
    ::waitpid(pid, &status, 0);
  }
}

// One start, drain and reap of a program that does nothing, against a bare posix_spawn and
// waitpid of it: the runner's fixed cost per test.
void BM_RunTrue(benchmark::State& state) {
  const runner::Invocation command{"/bin/true"};
  const std::vector<const char*> argv{"/bin/true", nullptr};
  time_against_baseline(
      state, [&command] { benchmark::DoNotOptimize(command.run()); },
      [&argv] { bare_wait(bare_spawn(argv, -1)); });
}
BENCHMARK(BM_RunTrue)->UseManualTime()->Unit(benchmark::kMillisecond);

// Reads the output of `argv` from a pipe in a raw loop of reads as large as the runner's, from a
// pipe of the same size, and throws it away: what capture costs without keeping the bytes.
void raw_read(const std::vector<const char*>& argv) {
  std::array<int, 2> pipe_fds{};
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
    return;
  }
  (void)::fcntl(pipe_fds[0], F_SETPIPE_SZ, 1 << 20);
  const pid_t pid = bare_spawn(argv, pipe_fds[1]);
  ::close(pipe_fds[1]);
  static std::array<char, 1 << 20> chunk;
  while (::read(pipe_fds[0], chunk.data(), chunk.size()) > 0) {
  }
  ::close(pipe_fds[0]);
  bare_wait(pid);
}

// The CPU time this thread has used so far, in seconds: the runner drains in the calling thread.
double thread_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Captures the output of `command` in each iteration against raw_read() of the same program.
// `cpu_ms` is the CPU time the capture itself took per iteration in the calling thread,
// `baseline_cpu_ms` that of the raw read loop, and `x_baseline_cpu` the one over the other.
void time_capture(benchmark::State& state, const runner::Invocation& command,
                  const std::vector<const char*>& argv) {
  double cpu = 0;
  double baseline_cpu = 0;
  time_against_baseline(
      state,
      [&command, &cpu] {
        const double before = thread_cpu_seconds();
        const runner::CapturedRun run = command.run();
        cpu += thread_cpu_seconds() - before;
        benchmark::DoNotOptimize(run.out.data());
      },
      [&argv, &baseline_cpu] {
        const double before = thread_cpu_seconds();
        raw_read(argv);
        baseline_cpu += thread_cpu_seconds() - before;
      });
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = cpu * 1000 / iterations;
  state.counters["baseline_cpu_ms"] = baseline_cpu * 1000 / iterations;
  state.counters["x_baseline_cpu"] = cpu / baseline_cpu;
}

// Capture of N MiB written to stdout at once.
void BM_CaptureMiB(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
  const std::string count = std::to_string(bytes);
  runner::Invocation command{"/usr/bin/head"};
  command.args({"-c", count, "/dev/zero"});
  time_capture(state, command, {"/usr/bin/head", "-c", count.c_str(), "/dev/zero", nullptr});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CaptureMiB)->Arg(1)->Arg(16)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);

// Capture of N writes of 64 bytes each, one line at a time as a program that logs does: the
// runner wakes for nearly every write, so its cost per read counts, not per byte.
void BM_CaptureSmallWrites(benchmark::State& state) {
  const std::string script = fmt::format(
      "i=0; while [ $i -lt {} ]; do printf '%063d\\n' 0; i=$((i+1)); done", state.range(0));
  runner::Invocation command{"/bin/sh"};
  command.args({"-c", script});
  time_capture(state, command, {"/bin/sh", "-c", script.c_str(), nullptr});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 64);
}
BENCHMARK(BM_CaptureSmallWrites)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Capture of N lines of 64 bytes, each read alone, as from a program that logs slowly: the
// runner wakes for every line, so its cost per read counts, not per byte.
void BM_CaptureSmallReads(benchmark::State& state) {
  const std::string count = std::to_string(state.range(0));
  runner::Invocation command{FDI_LINE_WRITER};
  command.args({count});
  time_capture(state, command, {FDI_LINE_WRITER, count.c_str(), nullptr});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 64);
}
BENCHMARK(BM_CaptureSmallReads)->Arg(40'000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
