// Console runs: the glue between selection, the scheduler, the run state and the formatter.
#include "console.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "filter.hpp"
#include "formatters/formatter.hpp"
#include "helpers/color.hpp"
#include "helpers/concurrency.hpp"
#include "helpers/fd_stream.hpp"
#include "helpers/shuffle.hpp"
#include "keep_homes_setting.hpp"
#include "mark_lines.hpp"
#include "registered_hooks.hpp"
#include "run.hpp"
#include "run_state.hpp"
#include "status_line.hpp"
#include "stress.hpp"

namespace harness::detail {

namespace {

/// How often the status line is redrawn.
constexpr std::chrono::seconds status_period{1};

/// How long an interrupt waits for a report write under way (a reader that stopped reading can
/// hold one up for good) before it gives the report up.
constexpr std::chrono::seconds interrupt_report_wait{5};

/// Takes `lock` if it comes free within `wait`. A plain mutex tried again and again, since a timed
/// wait on a mutex is not seen by ThreadSanitizer, which would then report false races.
bool try_lock_within(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

/// Feeds the run's events to the state and the formatter, failure texts to stderr when capture
/// is off, and keeps the status line (when there is one) below everything written. Every write
/// to the report is made under one lock, which the interrupt report takes too. Once a write to
/// either stream has failed the run stops: nobody reads what it would report. A stress run
/// passes its report as `stress`, and runs each iteration through the same observer.
class ConsoleObserver final : public RunObserver {
 public:
  ConsoleObserver(Formatter& formatter, RunState& state, std::ostream& out, std::ostream& err,
                  bool nocapture, std::optional<StatusLine>& status, StressReport* stress = nullptr)
      : formatter_(formatter),
        state_(state),
        out_(out),
        err_(err),
        nocapture_(nocapture),
        status_(status),
        start_(std::chrono::steady_clock::now()),
        stress_(stress) {}

  /// Starts the next stress iteration's run with `state` in place of the last one's.
  void begin_iteration(RunState state) {
    const std::lock_guard lock(mutex_);
    state_ = std::move(state);
    start_ = std::chrono::steady_clock::now();
    running_.clear();
    started_ = 0;
    ended_ = false;
    if (status_) {
      status_->restart();
    }
    formatter_.on_run_start(state_.total, state_.filtered_out);
  }

  /// Writes a stress run's table, as it ended; no interrupt report follows it.
  bool end_stress(StressEnd end) {
    const std::lock_guard lock(mutex_);
    return stress_ != nullptr && stress_->finish(end);
  }

  void on_test_start(const TestDesc& desc) override {
    const std::lock_guard lock(mutex_);
    ++started_;
    // Under a status line the formatter writes nothing when a test starts; the drawing below
    // replaces the line in place.
    formatter_.on_test_start(desc);
    if (!desc.ignore) {
      running_.push_back(desc.name);
      if (status_) {
        status_->started(desc.name, StatusLine::Clock::now());
      }
    }
    draw_status();
  }
  void on_timeout(const TestDesc& desc) override {
    const std::lock_guard lock(mutex_);
    clear_status();
    formatter_.on_timeout(desc);
    draw_status();
  }
  void on_test_completed(CompletedTest completed) override {
    const std::lock_guard lock(mutex_);
    clear_status();
    // These lines stand apart from the report on stdout, so a stress run names the iteration.
    completed.iteration = state_.iteration;
    for (const std::string& line : mark_lines(completed, MarkLines::all)) {
      err_ << line << '\n';
      err_.flush();
    }
    // --show-output: a passing test's report is its blocks.
    if (state_.show_output && completed.result == TestResult::ok) {
      completed.output = blocks_text(completed.blocks);
    }
    if (nocapture_ && !completed.output.empty()) {
      err_ << completed.output;
      err_.flush();
      completed.output.clear();
    }
    const auto found = std::find(running_.begin(), running_.end(), completed.desc.name);
    if (found != running_.end()) {
      running_.erase(found);
    }
    const CompletedTest& kept = state_.record(std::move(completed));
    formatter_.on_result(kept, state_);
    if (status_) {
      status_->finished(kept.desc.name);
    }
    draw_status();
  }
  void on_tick() override {
    const std::lock_guard lock(mutex_);
    draw_status();
  }
  [[nodiscard]] bool stopping() const override {
    const std::lock_guard lock(mutex_);
    return out_.fail() || err_.fail();
  }

  /// Erases the status line and writes the summary; no interrupt report follows it.
  bool end_run() {
    const std::lock_guard lock(mutex_);
    clear_status();
    ended_ = true;
    state_.exec_time = std::chrono::steady_clock::now() - start_;
    return formatter_.on_run_end(state_);
  }

  /// From the interrupt watcher: erases the status line and has the formatter tell what the run
  /// had done, unless its summary is out, and then a stress run's table so far; an error line
  /// follows when that could not be written.
  void report_interrupt(int signo) {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (!try_lock_within(lock, interrupt_report_wait)) {
      // What follows on the terminal still starts at the left margin.
      if (status_) {
        StatusLine::erase_on_stdout();
      }
      return;
    }
    if (ended_ && stress_ == nullptr) {
      return;
    }
    clear_status();
    if (!ended_) {
      state_.exec_time = std::chrono::steady_clock::now() - start_;
      const std::string signal = fmt::format("SIG{}", sigabbrev_np(signo));
      formatter_.on_interrupt(InterruptedRun{signal, state_, running_,
                                             state_.total - std::min(started_, state_.total)});
    }
    if (stress_ != nullptr) {
      stress_->write_interrupted();
    }
    out_.flush();
    (void)report_write_failure(out_, err_);
  }

 private:
  void clear_status() {
    if (status_) {
      status_->clear();
    }
  }
  void draw_status() {
    if (status_) {
      status_->draw(StatusLine::Clock::now());
    }
  }

  Formatter& formatter_;
  RunState& state_;
  std::ostream& out_;
  std::ostream& err_;
  bool nocapture_;
  std::optional<StatusLine>& status_;
  std::chrono::steady_clock::time_point start_;
  StressReport* stress_;
  mutable std::mutex mutex_;
  std::vector<std::string_view> running_;
  std::size_t started_ = 0;
  bool ended_ = false;
};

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
                                 std::span<const TestDescAndFn> selected) {
  FormatterConfig config;
  config.use_color = use_color(opts.color, env, opts.nocapture);
  // Under a status line, which shows the running tests, each result line is written whole.
  config.multithreaded = threads > 1 || status_line;
  config.report_time = opts.report_time;
  config.time_thresholds = opts.time_thresholds;
  config.shuffle_seed = opts.shuffle_seed;
  config.suite_name = opts.program_name;
  config.properties = properties;
  config.selected = selected;
  return config;
}

RunState fresh_state(const Selection& selection, const TestOpts& opts, std::size_t iteration) {
  RunState state;
  state.total = selection.tests.size();
  state.filtered_out = selection.filtered_out;
  state.show_output = opts.show_output;
  state.iteration = iteration;
  return state;
}

/// Runs the tests once and writes the summary. Under --fail-fast, or once the report cannot be
/// written, tests still running when the run stops are stopped once the summary is out (the
/// stopped_early hook; their homes are not kept) and waited for without a report.
bool run_once(std::span<const TestDescAndFn> tests, const RunConfig& config,
              ConsoleObserver& observer, std::optional<KeepHomesScope>& keep_homes) {
  Unfinished unfinished = run_tests(tests, config, observer);
  const bool passed = observer.end_run();
  if (unfinished.any()) {
    keep_homes.reset();
    if (const auto& stopped_early = registered_hooks().stopped_early) {
      stopped_early([&unfinished] { unfinished.wait(); });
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
                      std::span<const RunProperty> properties) {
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
  const auto format = make_formatter(
      opts.format, out,
      formatter_config(opts, env, threads, status.has_value(), properties, selection->tests));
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
      [&observer](int signo) { observer.report_interrupt(signo); });
  RunConfig run_config{threads, long_test_warning, std::nullopt, opts.fail_fast};
  if (status) {
    run_config.tick = status_period;
  }
  std::optional<KeepHomesScope> keep_homes(std::in_place, opts.keep_homes);
  if (!stress) {
    return run_once(selection->tests, run_config, observer, keep_homes) ? 0 : error_exit_code;
  }
  const StressEnd end =
      run_stress(*opts.stress, opts.fail_fast, *stress, [&](const StressIteration& iteration) {
        observer.begin_iteration(fresh_state(*selection, opts, iteration.number));
        const bool passed = run_once(selection->tests, run_config, observer, keep_homes);
        // A report that cannot be written ends the run as a failing test does under fail-fast.
        return IterationOutcome{passed, observer.stopping()};
      });
  return observer.end_stress(end) ? 0 : error_exit_code;
}

bool report_write_failure(std::ostream& out, std::ostream& err) {
  finish_output(out);
  finish_output(err);
  for (const auto& [stream, name] :
       {std::pair<std::ostream*, std::string_view>{&out, "standard output"},
        std::pair<std::ostream*, std::string_view>{&err, "standard error"}}) {
    if (stream->fail()) {
      err << "error: could not write to " << name << ": " << write_failure_reason(*stream) << '\n';
      err.flush();
      return true;
    }
  }
  return false;
}

}  // namespace harness::detail
