// Console runs: the glue between selection, the scheduler, the run state and the formatter.
#include "console.hpp"

#include <chrono>
#include <ostream>
#include <string>
#include <utility>
#include <variant>

#include "filter.hpp"
#include "formatters/formatter.hpp"
#include "helpers/color.hpp"
#include "helpers/concurrency.hpp"
#include "run.hpp"
#include "run_state.hpp"

namespace harness::detail {

namespace {

/// Feeds the run's events to the state and the formatter, and failure texts to stderr when
/// capture is off.
class ConsoleObserver final : public RunObserver {
 public:
  ConsoleObserver(Formatter& formatter, RunState& state, std::ostream& err, bool nocapture)
      : formatter_(formatter), state_(state), err_(err), nocapture_(nocapture) {}

  void on_test_start(const TestDesc& desc) override { formatter_.on_test_start(desc); }
  void on_timeout(const TestDesc& desc) override { formatter_.on_timeout(desc); }
  void on_test_completed(CompletedTest completed) override {
    if (nocapture_ && !completed.output.empty()) {
      err_ << completed.output;
      err_.flush();
      completed.output.clear();
    }
    state_.record(completed);
    formatter_.on_result(completed, state_);
  }

 private:
  Formatter& formatter_;
  RunState& state_;
  std::ostream& err_;
  bool nocapture_;
};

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
                      const Environment& env, std::ostream& out, std::ostream& err) {
  const auto concurrency = get_concurrency(opts.test_threads, env.test_threads);
  if (const auto* error = std::get_if<std::string>(&concurrency)) {
    err << "error: " << *error << '\n';
    return error_exit_code;
  }
  const std::size_t threads = std::get<std::size_t>(concurrency);

  const auto start = std::chrono::steady_clock::now();
  const Selection selection = filter_tests(opts, tests);
  const auto formatter = make_formatter(
      opts.format, out, FormatterConfig{use_color(opts.color, env, opts.nocapture), threads > 1});
  RunState state;
  state.total = selection.tests.size();
  state.filtered_out = selection.filtered_out;
  state.show_output = opts.show_output;

  formatter->on_run_start(selection.tests.size(), selection.filtered_out);
  ConsoleObserver observer(*formatter, state, err, opts.nocapture);
  run_tests(selection.tests, RunConfig{threads, long_test_warning}, observer);
  state.exec_time = std::chrono::steady_clock::now() - start;
  return formatter->on_run_end(state) ? 0 : error_exit_code;
}

}  // namespace harness::detail
