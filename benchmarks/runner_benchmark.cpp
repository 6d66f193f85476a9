// Benchmarks of the process runner against bare system calls: the cost of one run, and capture
// throughput against a raw read loop on a pipe.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Capture of N MiB written to stdout at once, against the same program's output read from a pipe
// of the same size in a raw loop of reads as large as the runner's, and thrown away.
void BM_CaptureMiB(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
  const std::string count = std::to_string(bytes);
  runner::Invocation command{"/usr/bin/head"};
  command.args({"-c", count, "/dev/zero"});
  const std::vector<const char*> argv{"/usr/bin/head", "-c", count.c_str(), "/dev/zero", nullptr};
  time_against_baseline(
      state,
      [&command] {
        const runner::CapturedRun run = command.run();
        benchmark::DoNotOptimize(run.out.data());
      },
      [&argv] {
        std::array<int, 2> pipe_fds{};
        if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
          return;
        }
        // The pipe and the reads as large as the runner's, so that only keeping the bytes
        // differs.
        (void)::fcntl(pipe_fds[0], F_SETPIPE_SZ, 1 << 20);
        const pid_t pid = bare_spawn(argv, pipe_fds[1]);
        ::close(pipe_fds[1]);
        static std::array<char, 1 << 20> chunk;
        while (::read(pipe_fds[0], chunk.data(), chunk.size()) > 0) {
        }
        ::close(pipe_fds[0]);
        bare_wait(pid);
      });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CaptureMiB)->Arg(1)->Arg(16)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
