// Runs a program as a child process with a time limit and captures its exit code and output.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runner/child_tracker.hpp"

namespace runner {

/// Bytes kept per output stream by default; the rest is read and counted, but dropped, so that a
/// program with unbounded output cannot exhaust memory.
inline constexpr std::size_t default_capture_cap = std::size_t{64} << 20;

struct CapturedRun {
  /// The exit status; absent when the program was ended by a signal (also at the time limit).
  std::optional<std::int32_t> exit_code;
  std::string out;
  std::string err;
  /// Bytes read past the capture cap and dropped, per stream.
  std::size_t out_dropped = 0;
  std::size_t err_dropped = 0;
  /// Set when the time limit passed: the program was still running, or it had ended but a
  /// process it left behind still held the output pipes until then (then `exit_code` is the
  /// program's own status), which happens without a leak timeout or with one longer than the time
  /// left. Every process of the run was killed then.
  bool timed_out = false;
  /// Set when the program exited by itself but, once the leak timeout had passed after that, a
  /// process it left behind still held the output pipes or still ran; every process of the run
  /// was killed then, and `exit_code` is the program's own status.
  bool leaked = false;
  /// With `leaked`: the output pipes were still held, not only a process still running.
  bool leaked_output = false;
  /// The signal that ended the program, when one did (SIGKILL when it was killed at the limit).
  std::optional<int> signal;
  /// From the start until the program ended, or until the limit when it was still running.
  std::chrono::nanoseconds elapsed{0};
  /// The program's peak resident set size in KiB, as its reaping reports it: its own, or that of
  /// a process it waited for, whichever is larger; never that of another run. The program shares
  /// this process's address space until it executes, so the kernel counts this process's peak
  /// until then as the program's too (writing "5" to /proc/self/clear_refs before the run resets
  /// that peak to this process's size). Absent when the program could not be reaped.
  std::optional<long> peak_rss_kib;
};

/// The run could not be carried out: the program could not be started, or waiting failed.
class RunError : public std::runtime_error {
 public:
  RunError(const std::string& what, int os_error) : std::runtime_error(what), os_error_(os_error) {}
  int os_error() const noexcept { return os_error_; }

 private:
  int os_error_;
};

/// A program to run: path, arguments, environment, working directory and time limit.
///
/// The child gets a session of its own, without a controlling terminal, and leads its one
/// process group; its standard input is a pipe that is closed at once,
/// and both outputs are drained concurrently until the program and every process that holds the
/// pipes have ended (or the leak timeout passed after the program's end), or until the time
/// limit. Then every process the program started, in whatever session, is killed: no process of
/// the run outlives `run()`.
class Invocation {
 public:
  /// A run of `program` (used as given, never looked up in PATH) with a copy of this process's
  /// environment, no arguments, the current working directory and no time limit.
  explicit Invocation(std::filesystem::path program);

  /// Adds the variable, or replaces an inherited one of the same name. Throws
  /// std::invalid_argument when `key` is empty or holds '='.
  Invocation& env(std::string_view key, std::string_view value);
  /// The run starts in `dir`.
  Invocation& current_dir(std::filesystem::path dir);
  /// Appends each text as exactly one argument, unchanged: no shell, no splitting.
  Invocation& args(std::initializer_list<std::string_view> texts);
  Invocation& args(std::span<const std::string> texts);
  Invocation& arg(std::string_view text);
  /// Waits at most `limit` for the run, measured from the start of the wait.
  Invocation& time_limit(std::chrono::milliseconds limit);
  /// Bytes kept per output stream (default_capture_cap unless set).
  Invocation& capture_cap(std::size_t bytes);
  /// Once the program has exited, waits at most `grace` for its output pipes to close and for
  /// every process it left to end; what is left then is killed and the run is `leaked`. Without
  /// it, the pipes are waited for until the limit, and what does not hold them is killed as soon
  /// as they close.
  Invocation& leak_timeout(std::chrono::milliseconds grace);
  /// The run's supervisor is tracked by `tracker` (untracked() unless set), which must outlive
  /// every run() of this invocation and of its copies.
  Invocation& tracked_by(ChildTracker& tracker) noexcept;

  const std::filesystem::path& program() const noexcept { return program_; }
  const std::vector<std::string>& arguments() const noexcept { return args_; }
  /// The child's environment as "KEY=VALUE" entries.
  const std::vector<std::string>& environment() const noexcept { return env_; }
  const std::optional<std::filesystem::path>& working_dir() const noexcept { return cwd_; }
  const std::optional<std::chrono::milliseconds>& limit() const noexcept { return limit_; }
  const std::optional<std::chrono::milliseconds>& leak_grace() const noexcept {
    return leak_timeout_;
  }
  ChildTracker& tracker() const noexcept { return *tracker_; }

  /// Starts the program, drains its output and waits for its end. A non-zero exit, a death by
  /// signal and a run stopped at the time limit are captured runs; throws RunError only when the
  /// run cannot be carried out (program missing or not executable, no such working directory,
  /// waiting failed).
  CapturedRun run() const;

 private:
  std::filesystem::path program_;
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::optional<std::filesystem::path> cwd_;
  std::optional<std::chrono::milliseconds> limit_;
  std::optional<std::chrono::milliseconds> leak_timeout_;
  std::size_t cap_ = default_capture_cap;
  ChildTracker* tracker_ = &untracked();
};

}  // namespace runner
