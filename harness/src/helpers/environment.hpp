// The parts of the process environment that the harness reads, taken once at start-up.
#pragma once

#include <optional>
#include <string>

namespace harness::detail {

/// Environment variables and terminal facts that change what the harness does.
struct Environment {
  /// RUST_TEST_THREADS: the thread count when --test-threads is not given.
  std::optional<std::string> test_threads;
  /// RUST_TEST_NOCAPTURE: any value but "0" turns capture off.
  std::optional<std::string> nocapture;
  /// RUST_TEST_SHUFFLE: any value but "0" shuffles when --shuffle is not given.
  std::optional<std::string> shuffle;
  /// RUST_TEST_SHUFFLE_SEED: the seed when --shuffle-seed is not given.
  std::optional<std::string> shuffle_seed;
  /// RUST_TEST_TIME_INTEGRATION: "WARN,CRITICAL" in milliseconds, the colour thresholds of
  /// --report-time.
  std::optional<std::string> time_integration;
  /// FDI_RETRIES: the retry count when --retries is not given.
  std::optional<std::string> retries;
  /// FDI_JUNIT_SUITE_NAME: the JUnit suite's name when --junit-suite-name is not given (unless
  /// empty).
  std::optional<std::string> junit_suite_name;
  /// NO_COLOR: any value but the empty one turns colour off unless --color=always asks for it.
  std::optional<std::string> no_color;
  /// TERM: colour needs a terminal type that has colours.
  std::optional<std::string> term;
  /// Whether the stream that results go to is a terminal.
  bool output_is_terminal = false;
  /// The terminal's width in columns when it is one and tells its size, else 0.
  unsigned terminal_columns = 0;
};

/// Reads the variables above from the process environment; `output_is_stdout` says whether results
/// are written to the process's standard output, whose terminal status is then checked.
Environment read_environment(bool output_is_stdout);

}  // namespace harness::detail
