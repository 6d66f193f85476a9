// The JSON events of a stress run, in libtest's layout: one object per line, "type" and "event"
// first. Each iteration's suite events stand between an "iteration" started and ok/failed pair,
// as the suites of several test programs follow each other in one stream; the end gives a
// "stress" event per test that ran and one for the whole run.
#include <fmt/format.h>

#include <string>

#include "base/escape.hpp"
#include "formatters/json.hpp"
#include "formatters/seconds.hpp"

namespace harness::detail {

using base::escape_json;

namespace {

std::string count_field(std::optional<std::size_t> count) {
  return count ? fmt::format(R"(, "count": {})", *count) : std::string();
}

std::string end_event(const StressSummary& summary) {
  if (summary.end == StressEnd::interrupted) {
    return "interrupted";
  }
  return summary.failed_iterations == 0 ? "ok" : "failed";
}

std::string end_fields(const StressSummary& summary) {
  switch (summary.end) {
    case StressEnd::completed:
      break;
    case StressEnd::stopped:
      return R"(, "stopped": true)";
    case StressEnd::no_tests:
      return R"(, "no_tests": true)";
    case StressEnd::interrupted:
      if (summary.unfinished != 0) {
        return fmt::format(R"(, "unfinished": {})", summary.unfinished);
      }
      break;
  }
  return "";
}

}  // namespace

void JsonFormatter::on_iteration_start(const StressIteration& iteration) {
  write_line(fmt::format(R"({{ "type": "iteration", "event": "started", "iteration": {}{} }})",
                         iteration.number, count_field(iteration.count)));
}

void JsonFormatter::on_iteration_end(const StressIteration& iteration, const RunState& state,
                                     bool passed) {
  write_line(fmt::format(
      R"({{ "type": "iteration", "event": "{}", "iteration": {}{}, "exec_time": {:.9f} }})",
      passed ? "ok" : "failed", iteration.number, count_field(iteration.count),
      state.exec_time.count()));
}

bool JsonFormatter::on_stress_end(const StressSummary& summary) {
  for (const StressRow& row : summary.rows) {
    const std::string flaky =
        summary.retries ? fmt::format(R"(, "flaky": {})", row.flaky) : std::string();
    write_line(fmt::format(
        R"({{ "type": "stress", "event": "test", "name": "{}", "passed": {}, "failed": {}{}, "min": {}, "median": {}, "max": {} }})",
        escape_json(row.name), row.passed, row.failed, flaky, rust_float(seconds_of(row.min)),
        rust_float(seconds_of(row.median)), rust_float(seconds_of(row.max))));
  }
  write_line(fmt::format(
      R"({{ "type": "stress", "event": "{}", "iterations": {}{}, "passed": {}, "failed": {}{}, "exec_time": {:.9f} }})",
      end_event(summary), summary.iterations, count_field(summary.count),
      summary.iterations - summary.failed_iterations, summary.failed_iterations,
      end_fields(summary), summary.exec_time.count()));
  return summary.failed_iterations == 0;
}

}  // namespace harness::detail
