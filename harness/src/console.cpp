// Console runs: the glue between selection, the scheduler, the run state and the formatter.
#include "console.hpp"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>

#include "cleanup/interrupt.hpp"
#include "filter.hpp"
#include "formatters/formatter.hpp"
#include "helpers/color.hpp"
#include "helpers/concurrency.hpp"
#include "helpers/interrupt_report.hpp"
#include "helpers/shuffle.hpp"
#include "keep_homes_setting.hpp"
#include "run.hpp"
#include "run_state.hpp"
#include "status_line.hpp"

namespace harness::detail {

namespace {

/// How often the status line is redrawn.
constexpr std::chrono::seconds status_period{1};

/// Feeds the run's events to the state and the formatter, failure texts to stderr when capture
/// is off, and keeps the status line (when there is one) below everything written.
class ConsoleObserver final : public RunObserver {
 public:
  ConsoleObserver(Formatter& formatter, RunState& state, std::ostream& err, bool nocapture,
                  std::optional<StatusLine>& status)
      : formatter_(formatter), state_(state), err_(err), nocapture_(nocapture), status_(status) {}

  void on_test_start(const TestDesc& desc) override {
    // Under a status line the formatter writes nothing when a test starts; the drawing below
    // replaces the line in place.
    formatter_.on_test_start(desc);
    if (status_ && !desc.ignore) {
      status_->started(desc.name, StatusLine::Clock::now());
    }
    draw_status();
  }
  void on_timeout(const TestDesc& desc) override {
    clear_status();
    formatter_.on_timeout(desc);
    draw_status();
  }
  void on_test_completed(CompletedTest completed) override {
    clear_status();
    for (const std::string& leak : completed.leaks) {
      err_ << "LEAK " << completed.desc.name << ": " << leak << '\n';
      err_.flush();
    }
    for (const std::string& path : completed.kept_homes) {
      err_ << "kept home of " << completed.desc.name << " at " << path << '\n';
      err_.flush();
    }
    if (nocapture_ && !completed.output.empty()) {
      err_ << completed.output;
      err_.flush();
      completed.output.clear();
    }
    const CompletedTest& kept = state_.record(std::move(completed));
    formatter_.on_result(kept, state_);
    if (status_) {
      status_->finished(kept.desc.name);
    }
    draw_status();
  }
  void on_tick() override { draw_status(); }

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
  std::ostream& err_;
  bool nocapture_;
  std::optional<StatusLine>& status_;
};

/// The status line belongs to the pretty format on a terminal that understands cursor controls.
bool wants_status_line(const TestOpts& opts, const Environment& env) {
  return opts.format == OutputFormat::pretty && env.output_is_terminal && env.term &&
         !env.term->empty() && *env.term != "dumb";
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

  const auto start = std::chrono::steady_clock::now();
  Selection selection = filter_tests(opts, tests);
  if (opts.shuffle_seed) {
    shuffle_tests(*opts.shuffle_seed, selection.tests);
  }
  std::optional<StatusLine> status;
  if (wants_status_line(opts, env)) {
    status.emplace(out, env.terminal_columns);
  }
  FormatterConfig config;
  config.use_color = use_color(opts.color, env, opts.nocapture);
  // Under a status line, which shows the running tests, each result line is written whole.
  config.multithreaded = threads > 1 || status.has_value();
  config.report_time = opts.report_time;
  config.time_thresholds = opts.time_thresholds;
  config.shuffle_seed = opts.shuffle_seed;
  config.properties = properties;
  config.selected = selection.tests;
  const auto formatter = make_formatter(opts.format, out, config);
  RunState state;
  state.total = selection.tests.size();
  state.filtered_out = selection.filtered_out;
  state.show_output = opts.show_output;

  formatter->on_run_start(selection.tests.size(), selection.filtered_out);
  // The watcher ends the process on an interrupt: the status line goes first, so that what follows
  // on the terminal starts at the left margin.
  const InterruptReportScope interrupt_report(
      [&formatter, erase_status = status.has_value()](int /*signo*/) {
        if (erase_status) {
          StatusLine::erase_on_stdout();
        }
        formatter->on_interrupt();
      });
  ConsoleObserver observer(*formatter, state, err, opts.nocapture, status);
  RunConfig run_config{threads, long_test_warning, std::nullopt, opts.fail_fast};
  if (status) {
    run_config.tick = status_period;
  }
  std::optional<KeepHomesScope> keep_homes(std::in_place, opts.keep_homes);
  // Under --fail-fast, tests still running when the run stops are stopped once the summary is
  // out: their CLI runs are killed, and so is every CLI run they start from then on, their homes
  // are not kept, and they are waited for without a report.
  Unfinished unfinished = run_tests(selection.tests, run_config, observer);
  if (status) {
    status->clear();
  }
  state.exec_time = std::chrono::steady_clock::now() - start;
  const bool passed = formatter->on_run_end(state);
  if (unfinished.any()) {
    keep_homes.reset();
    cleanup::stop_process_groups();
    unfinished.wait();
    cleanup::resume_process_groups();
  }
  return passed ? 0 : error_exit_code;
}

}  // namespace harness::detail
