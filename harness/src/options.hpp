// The harness's parsed command line: plain values with no behaviour of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace harness::detail {

/// Which tests marked ignored take part in the run.
enum class RunIgnored {
  no,   ///< report ignored tests as ignored without running them
  yes,  ///< run ignored tests along with the others
  only  ///< run only the ignored tests
};

enum class OutputFormat { pretty, terse, json, junit };

enum class ColorConfig { auto_color, always, never };

/// What a run that selects no test does (--no-tests): pass as libtest does, pass with a warning,
/// or fail.
enum class NoTests { pass, warn, fail };

/// From how long on a test's time shows in yellow (warn) and in red (critical) under
/// --report-time; libtest's defaults for integration tests, for a test without a time budget.
struct TimeThresholds {
  std::chrono::milliseconds warn{500};
  std::chrono::milliseconds critical{1000};
};

/// --stress-count N or --stress-duration D: the selection is run again and again.
struct StressPlan {
  /// How many iterations run; unset when a duration bounds them.
  std::optional<std::size_t> count;
  /// Under --stress-duration, no iteration starts once this much time has passed since the first
  /// one started; the one under way then runs to its end.
  std::chrono::milliseconds duration{0};
};

/// --partition count:M/N or hash:M/N: the share of the selection that one of N jobs runs.
struct Partition {
  enum class Kind {
    count,  ///< every N-th selected test in list order, starting with the M-th
    hash    ///< the tests whose names hash to bucket M of N
  };
  Kind kind = Kind::count;
  /// Which share, from 1 to `total`.
  std::size_t index = 1;
  std::size_t total = 1;
};

/// Everything the command line (and its environment fallbacks) asked for.
struct TestOpts {
  /// The program's name: the last component of args[0] ("test" when there is none), which names
  /// the JUnit document's suite.
  std::string program_name = "test";
  bool list = false;
  /// Positional filters; a test is selected when its name matches any one of them.
  std::vector<std::string> filters;
  /// Filters and skips must equal the whole name instead of being contained in it.
  bool filter_exact = false;
  /// Tests whose names match any of these are left out.
  std::vector<std::string> skip;
  RunIgnored run_ignored = RunIgnored::no;
  /// Set by --test-threads; otherwise the environment or the machine decides.
  std::optional<std::size_t> test_threads;
  /// Failure texts go straight to stderr instead of into the failures section.
  bool nocapture = false;
  /// Adds the successes section with the captured output of passing tests.
  bool show_output = false;
  ColorConfig color = ColorConfig::auto_color;
  OutputFormat format = OutputFormat::pretty;
  /// Each result line and JSON result carries the test's execution time.
  bool report_time = false;
  /// RUST_TEST_TIME_INTEGRATION, read under --report-time; unset, each test's budget decides.
  std::optional<TimeThresholds> time_thresholds;
  /// No test starts after the first failure, and the run ends there.
  bool fail_fast = false;
  /// Runs the selection in the order this seed gives (--shuffle-seed, or the clock for
  /// --shuffle); unset keeps name order.
  std::optional<std::uint64_t> shuffle_seed;
  /// What a run that selects no test does.
  NoTests no_tests = NoTests::pass;
  /// Set for a stress run.
  std::optional<StressPlan> stress;
  /// How many times a failed test is run again (--retries); one that passes on a retry is flaky.
  std::size_t retries = 0;
  /// A flaky test fails the run (--fail-on-flaky).
  bool fail_on_flaky = false;
  /// Set to run one share of the selection.
  std::optional<Partition> partition;
  /// The JUnit document's suite name (--junit-suite-name); empty for the program's name.
  std::string junit_suite_name;
};

}  // namespace harness::detail
