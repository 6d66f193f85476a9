// The terse format's result characters and progress marks.
#include "formatters/terse.hpp"

#include <ostream>

#include "formatters/sections.hpp"
#include "formatters/stress_table.hpp"

namespace harness::detail {

namespace {

// Results per row before a progress mark ends it.
constexpr std::size_t row_width = 88;

}  // namespace

void TerseFormatter::on_test_discovered(const TestDesc& desc) {
  write_listed_test(out_, desc);
}

void TerseFormatter::on_run_start(std::size_t test_count, std::size_t /*filtered_out*/) {
  total_ = test_count;
  // A stress iteration starts its rows anew.
  written_ = 0;
  column_ = 0;
  write_running_header(out_, test_count, config_.shuffle_seed);
  out_.flush();
}

void TerseFormatter::on_timeout(const TestDesc& desc) {
  write_long_running_notice(out_, desc);
}

void TerseFormatter::on_result(const CompletedTest& completed, const RunState& /*state*/) {
  switch (completed.result) {
    case TestResult::ok:
      if (!completed.flaky()) {
        write_short_result(".", Color::green);
        break;
      }
      write_result_line(completed);
      break;
    case TestResult::ignored:
      write_short_result("i", Color::yellow);
      break;
    case TestResult::failed:
      write_result_line(completed);
      break;
  }
  out_.flush();
}

bool TerseFormatter::on_run_end(const RunState& state) {
  return write_run_summary(out_, state, config_.use_color);
}

void TerseFormatter::on_interrupt(const InterruptedRun& run) {
  write_interrupted_summary(out_, run);
}

void TerseFormatter::on_iteration_start(const StressIteration& iteration) {
  write_iteration_header(out_, iteration);
}

bool TerseFormatter::on_stress_end(const StressSummary& summary) {
  return write_stress_table(out_, summary, config_.use_color);
}

void TerseFormatter::write_short_result(std::string_view mark, Color color) {
  write_colored(out_, mark, color, config_.use_color);
  ++written_;
  if (++column_ == row_width) {
    write_progress();
  }
}

void TerseFormatter::write_result_line(const CompletedTest& completed) {
  // A failed or flaky test gets a line of its own, so that it shows before the run ends; a row
  // without marks is not closed with a progress mark of its own.
  if (column_ != 0) {
    write_progress();
  }
  ++written_;
  out_ << completed.desc.name << " --- ";
  write_colored(out_, result_word(completed), result_color(completed), config_.use_color);
  out_ << '\n';
}

void TerseFormatter::write_progress() {
  out_ << ' ' << written_ << '/' << total_ << '\n';
  column_ = 0;
}

}  // namespace harness::detail
