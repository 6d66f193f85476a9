// Benchmark of the removal of a deep tree, against `rm -rf` of the same tree in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "cleanup/remove_tree.hpp"
#include "runner/invocation.hpp"

namespace {

namespace fs = std::filesystem;

// A fresh scratch directory that holds the tree, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "remove-tree-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a scratch directory");
    }
    path_ = pattern;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { cleanup::remove_tree(path_); }

  const fs::path& path() const noexcept { return path_; }

 private:
  fs::path path_;
};

// Makes `top` with a chain of `levels` one-letter directories below it, as a CLI might leave, and
// waits until it is written out, so that neither removal pays for the other's writing.
void make_chain(const fs::path& top, long levels) {
  fs::create_directory(top);
  int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (long i = 0; i < levels && dir >= 0; ++i) {
    if (::mkdirat(dir, "d", 0700) != 0) {
      throw std::runtime_error("cannot make the chain");
    }
    const int below = ::openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    dir = below;
  }
  if (dir < 0) {
    throw std::runtime_error("cannot make the chain");
  }
  ::syncfs(dir);
  ::close(dir);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The iteration time is remove_tree's; each iteration also times `rm -rf` of a tree made the
// same way, and `vs_rm_rf` is the ratio of the two totals (the aim is 2 or less). The tree is
// made in TMPDIR; on a tmpfs (TMPDIR=/dev/shm) the disk's own pace stays out of the figures.
void BM_RemoveDeepChain(benchmark::State& state) {
  const Scratch scratch;
  const fs::path tree = scratch.path() / "tree";
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    make_chain(tree, state.range(0));
    auto start = std::chrono::steady_clock::now();
    // Without a deadline, so that a slow disk shows in the time instead of cutting it short.
    const bool removed = cleanup::remove_tree(tree, cleanup::Deadline{});
    const double took = seconds_since(start);
    state.SetIterationTime(took);
    ours += took;
    if (!removed || fs::exists(fs::symlink_status(tree))) {
      state.SkipWithError("remove_tree left part of the tree");
      break;
    }

    make_chain(tree, state.range(0));
    start = std::chrono::steady_clock::now();
    const runner::CapturedRun run = runner::Invocation("/bin/rm").args({"-rf", tree.c_str()}).run();
    theirs += seconds_since(start);
    if (run.exit_code != 0) {
      state.SkipWithError("rm -rf failed");
      break;
    }
  }
  state.counters["rm_rf_s"] = benchmark::Counter(theirs / static_cast<double>(state.iterations()));
  state.counters["vs_rm_rf"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_RemoveDeepChain)
    ->Arg(2'000)
    ->Arg(20'000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
