// Shared pieces of the reference zandle's self-tests: a throw-away home, runs of the binary,
// drop writing and spool reading.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "runner/invocation.hpp"

namespace reference_selftests {

/// The binary under test.
inline const std::filesystem::path zandle{ZANDLE_PATH};

/// A fresh temporary root with `work/` (the working directory of every run) and the suite home
/// `.vrk` (not created), removed with everything in it when it ends.
class Home {
 public:
  Home();
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;
  ~Home();

  const std::filesystem::path& root() const noexcept { return root_; }
  std::filesystem::path work() const { return root_ / "work"; }
  std::filesystem::path vrk() const { return root_ / ".vrk"; }
  std::filesystem::path drop(std::string_view agent, std::string_view kind) const;
  std::filesystem::path spool(std::string_view agent) const;
  std::filesystem::path context(std::string_view agent) const;

  /// zandle with HOME and VRK_HOME pointing here, run in work/, limited to 20 seconds.
  runner::Invocation zandle(std::initializer_list<std::string_view> args) const;
  /// The same run with its standard output sent to `out` (such as /dev/full) instead of the
  /// captured pipe, through /bin/sh.
  runner::Invocation zandle_with_stdout(const std::filesystem::path& out,
                                        std::initializer_list<std::string_view> args) const;

 private:
  /// `program` with this home's environment and working directory, limited to 20 seconds.
  runner::Invocation in_home(const std::filesystem::path& program) const;

  std::filesystem::path root_;
};

/// Writes `content` as the whole file, creating its directory.
void write_file(const std::filesystem::path& file, std::string_view content);
/// Makes `file` (and its directory) a file of `size` zero bytes that takes no room on disk.
void write_sparse_file(const std::filesystem::path& file, std::uintmax_t size);
std::string read_file(const std::filesystem::path& file);
/// Sets the file's modification time (the access time too).
void set_mtime(const std::filesystem::path& file, timespec when);
/// The file's modification time.
timespec mtime_of(const std::filesystem::path& file);
/// Now moved by `seconds`, for drops from the past or the future.
timespec now_plus(std::time_t seconds);

/// The undelivered bodies in the spool, in id order; empty when there is no spool or no schema
/// in it yet.
std::vector<std::string> spool_bodies(const std::filesystem::path& spool);

/// Runs the invocation on another thread; the run is waited for through the future.
std::future<runner::CapturedRun> start(runner::Invocation invocation);

/// Checks `condition` every 20 ms until it holds or 10 seconds pass; returns its last value.
bool eventually(const std::function<bool()>& condition);

/// The pid of a running zandle whose working directory is `dir`; 0 when there is none.
pid_t find_process_in(const std::filesystem::path& dir);

/// A bound on the peak resident set size of a zandle run that holds no more than a capped drop
/// in memory, sanitizer builds included; reading a 2 GiB drop whole takes at least 2 GiB.
inline constexpr long small_run_rss_kib = 128 * 1024;

/// The largest peak resident set size, in KiB, of the children that this process has waited
/// for: a bound on the memory each of them ever held, read after they ended.
long largest_child_peak_rss_kib();

/// Every path below `dir`, relative to it, sorted; empty when `dir` does not exist.
std::vector<std::string> tree(const std::filesystem::path& dir);

}  // namespace reference_selftests
