// Console runs: the glue between selection, the scheduler, the run state and the formatter.
#include "console.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "console_observer.hpp"
#include "filter.hpp"
#include "formatters/make_formatter.hpp"
#include "helpers/color.hpp"
#include "helpers/concurrency.hpp"
#include "helpers/fd_stream.hpp"
#include "helpers/shuffle.hpp"
#include "run.hpp"
#include "run_state.hpp"
#include "status_line.hpp"
#include "stress.hpp"

namespace harness::detail {

namespace {

/// How often the status line is redrawn.
constexpr std::chrono::seconds status_period{1};

/// The tests of `tests` that run rather than being reported ignored.
std::size_t live_count(std::span<const TestDescAndFn> tests) {
  return static_cast<std::size_t>(std::count_if(
      tests.begin(), tests.end(), [](const TestDescAndFn& test) { return !test.desc.ignore; }));
}

/// The status line belongs to the pretty format on a terminal that understands cursor controls.
bool wants_status_line(const TestOpts& opts, const Environment& env) {
  return opts.format == OutputFormat::pretty && env.output_is_terminal && env.term &&
         !env.term->empty() && *env.term != "dumb";
}

/// The selection in the order it runs in; nothing, after an error line on `err`, when it is
/// empty and --no-tests=fail.
std::optional<Selection> selection_to_run(const TestOpts& opts,
                                          std::span<const TestDescAndFn> tests, std::ostream& err) {
  Selection selection = filter_tests(opts, tests);
  if (selection.tests.empty() && opts.no_tests == NoTests::fail) {
    err << "error: no tests to run\n";
    return std::nullopt;
  }
  if (selection.tests.empty() && opts.no_tests == NoTests::warn) {
    err << "warning: no tests to run\n";
  }
  if (opts.shuffle_seed) {
    shuffle_tests(*opts.shuffle_seed, selection.tests);
  }
  return selection;
}

FormatterConfig formatter_config(const TestOpts& opts, const Environment& env, std::size_t threads,
                                 bool status_line, std::span<const RunProperty> properties,
                                 std::span<const TestDesc> selected) {
  FormatterConfig config;
  config.use_color = use_color(opts.color, env, opts.nocapture);
  // Under a status line, which shows the running tests, each result line is written whole.
  config.multithreaded = threads > 1 || status_line;
  config.report_time = opts.report_time;
  config.time_thresholds = opts.time_thresholds;
  config.shuffle_seed = opts.shuffle_seed;
  config.suite_name = opts.junit_suite_name.empty() ? opts.program_name : opts.junit_suite_name;
  config.fail_on_flaky = opts.fail_on_flaky;
  config.properties = properties;
  config.selected = selected;
  return config;
}

RunState fresh_state(const Selection& selection, const TestOpts& opts, std::size_t iteration) {
  RunState state;
  state.total = selection.tests.size();
  state.filtered_out = selection.filtered_out;
  state.show_output = opts.show_output;
  state.retries = opts.retries;
  state.fail_on_flaky = opts.fail_on_flaky;
  state.iteration = iteration;
  return state;
}

/// Hands `report` to the program's interrupt_report hook for the scope's lifetime; its end hands
/// over an empty function, which waits for a report under way, so that what the report uses
/// outlives it.
class InterruptReportScope {
 public:
  InterruptReportScope(const RunHooks& hooks, InterruptReport report)
      : give_(&hooks.interrupt_report) {
    if (*give_) {
      (*give_)(std::move(report));
    }
  }
  ~InterruptReportScope() {
    if (*give_) {
      (*give_)({});
    }
  }
  InterruptReportScope(const InterruptReportScope&) = delete;
  InterruptReportScope& operator=(const InterruptReportScope&) = delete;

 private:
  const std::function<void(InterruptReport)>* give_;
};

/// Runs the tests once and writes the summary. Under --fail-fast, or once the report cannot be
/// written, tests still running when the run stops are stopped once the summary is out (the
/// stopped_early hook) and waited for without a report.
bool run_once(std::span<const TestDescAndFn> tests, const RunConfig& config,
              ConsoleObserver& observer, const RunHooks& hooks) {
  Unfinished unfinished = run_tests(tests, config, observer);
  const bool passed = observer.end_run();
  if (unfinished.any()) {
    if (hooks.stopped_early) {
      hooks.stopped_early([&unfinished] { unfinished.wait(); });
    }
    unfinished.wait();
  }
  return passed;
}

}  // namespace

int list_tests_console(const TestOpts& opts, std::span<const TestDescAndFn> tests,
                       std::ostream& out) {
  const auto formatter = make_formatter(opts.format, out, FormatterConfig{});
  DiscoveryState state;
  formatter->on_discovery_start();
  for (const TestDescAndFn& test : filter_tests(opts, tests).tests) {
    formatter->on_test_discovered(test.desc);
    ++state.tests;
    if (test.desc.ignore) {
      ++state.ignored;
    }
  }
  formatter->on_discovery_end(state);
  out.flush();
  return 0;
}

int run_tests_console(const TestOpts& opts, std::span<const TestDescAndFn> tests,
                      const Environment& env, std::ostream& out, std::ostream& err,
                      std::span<const RunProperty> properties, const RunHooks& hooks) {
  const auto concurrency = get_concurrency(opts.test_threads, env.test_threads);
  if (const auto* error = std::get_if<std::string>(&concurrency)) {
    err << "error: " << *error << '\n';
    return error_exit_code;
  }
  const std::size_t threads = std::get<std::size_t>(concurrency);
  const std::optional<Selection> selection = selection_to_run(opts, tests, err);
  if (!selection) {
    return error_exit_code;
  }
  std::optional<StatusLine> status;
  if (wants_status_line(opts, env)) {
    status.emplace(out, env.terminal_columns, live_count(selection->tests));
  }
  // The formatter sees the tests' descriptions, never their functions.
  std::vector<TestDesc> selected;
  selected.reserve(selection->tests.size());
  for (const TestDescAndFn& test : selection->tests) {
    selected.push_back(test.desc);
  }
  const auto format = make_formatter(
      opts.format, out,
      formatter_config(opts, env, threads, status.has_value(), properties, selected));
  std::optional<StressReport> stress;
  if (opts.stress) {
    stress.emplace(*format, *opts.stress);
  }
  Formatter& formatter = stress ? *stress : *format;
  RunState state = fresh_state(*selection, opts, 0);
  ConsoleObserver observer(formatter, state, out, err, opts.nocapture, status,
                           stress ? &*stress : nullptr);
  if (!stress) {
    formatter.on_run_start(selection->tests.size(), selection->filtered_out);
  }
  // The program's stop-signal handling reports through the observer while the run lasts.
  const InterruptReportScope interrupt_report(
      hooks, [&observer](int signo) { observer.report_interrupt(signo); });
  RunConfig run_config{.concurrency = threads,
                       .fail_fast = opts.fail_fast,
                       .retries = opts.retries,
                       .fail_on_flaky = opts.fail_on_flaky};
  if (status) {
    run_config.tick = status_period;
  }
  if (!stress) {
    return run_once(selection->tests, run_config, observer, hooks) ? 0 : error_exit_code;
  }
  const StressEnd end =
      run_stress(*opts.stress, opts.fail_fast, *stress, [&](const StressIteration& iteration) {
        observer.begin_iteration(fresh_state(*selection, opts, iteration.number));
        const bool passed = run_once(selection->tests, run_config, observer, hooks);
        // A report that cannot be written ends the run as a failing test does under fail-fast.
        return IterationOutcome{passed, observer.stopping()};
      });
  return observer.end_stress(end) ? 0 : error_exit_code;
}

}  // namespace harness::detail
