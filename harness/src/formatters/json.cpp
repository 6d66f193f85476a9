// The JSON events, laid out as libtest writes them.
#include "formatters/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "formatters/escape.hpp"
#include "formatters/seconds.hpp"

namespace harness::detail {

namespace {

std::string json_number(const std::optional<int>& value) {
  return value ? std::to_string(*value) : "null";
}

std::string process_object(const RecordedProcess& process) {
  return fmt::format(
      R"({{ "command": "{}", "ending": "{}", "exit_code": {}, "signal": {}, "timed_out": {}, "elapsed": {}, "stdout": "{}", "stderr": "{}" }})",
      escape_json(process.command), escape_json(process.ending), json_number(process.end.exit_code),
      json_number(process.end.signal), process.end.timed_out,
      rust_float(seconds_of(process.end.elapsed)), escape_json(process.out),
      escape_json(process.err));
}

}  // namespace

void JsonFormatter::on_discovery_start() {
  write_line(R"({ "type": "suite", "event": "discovery" })");
}

void JsonFormatter::on_test_discovered(const TestDesc& desc) {
  const SourcePosition& at = desc.source;
  write_line(fmt::format(
      R"({{ "type": "test", "event": "discovered", "name": "{}", "ignore": {}, "ignore_message": "{}", "source_path": "{}", "start_line": {}, "start_col": {}, "end_line": {}, "end_col": {} }})",
      escape_json(desc.name), desc.ignore, escape_json(desc.ignore_message.value_or("")),
      escape_json(at.file), at.start_line, at.start_col, at.end_line, at.end_col));
}

void JsonFormatter::on_discovery_end(const DiscoveryState& state) {
  write_line(fmt::format(
      R"({{ "type": "suite", "event": "completed", "tests": {}, "benchmarks": 0, "total": {}, "ignored": {} }})",
      state.tests, state.tests, state.ignored));
}

void JsonFormatter::on_run_start(std::size_t test_count, std::size_t /*filtered_out*/) {
  std::string fields =
      config_.shuffle_seed ? fmt::format(R"(, "shuffle_seed": {})", *config_.shuffle_seed) : "";
  for (const RunProperty& property : config_.properties) {
    fields +=
        fmt::format(R"(, "{}": "{}")", escape_json(property.name), escape_json(property.value));
  }
  write_line(fmt::format(R"({{ "type": "suite", "event": "started", "test_count": {}{} }})",
                         test_count, fields));
}

void JsonFormatter::on_test_start(const TestDesc& desc) {
  write_line(fmt::format(R"({{ "type": "test", "event": "started", "name": "{}" }})",
                         escape_json(desc.name)));
}

void JsonFormatter::on_timeout(const TestDesc& desc) {
  write_line(fmt::format(R"({{ "type": "test", "event": "timeout", "name": "{}" }})",
                         escape_json(desc.name)));
}

void JsonFormatter::on_result(const CompletedTest& completed, const RunState& /*state*/) {
  std::string extra;
  std::string_view event = "ok";
  const bool timed = config_.report_time && completed.result != TestResult::ignored;
  if (timed) {
    extra = fmt::format(R"(, "exec_time": {})", rust_float(seconds_of(completed.exec_time)));
  }
  switch (completed.result) {
    case TestResult::ok:
      // Set only under --show-output.
      if (!completed.output.empty()) {
        extra += fmt::format(R"(, "stdout": "{}")", escape_json(completed.output));
      }
      break;
    case TestResult::failed:
      event = "failed";
      if (!completed.output.empty()) {
        extra += fmt::format(R"(, "stdout": "{}")", escape_json(completed.output));
      }
      break;
    case TestResult::ignored:
      event = "ignored";
      if (completed.desc.ignore_message) {
        extra = fmt::format(R"(, "message": "{}")", escape_json(*completed.desc.ignore_message));
      }
      break;
  }
  if (!completed.leaks.empty()) {
    extra += R"(, "leaky": true)";
  }
  if (std::any_of(completed.processes.begin(), completed.processes.end(),
                  [](const RecordedProcess& process) { return process.end.timed_out; })) {
    extra += R"(, "timed_out": true)";
  }
  // The processes go with the report that shows their blocks.
  if (!completed.output.empty() && !completed.processes.empty()) {
    extra += R"(, "processes": [)";
    const char* separator = " ";
    for (const RecordedProcess& process : completed.processes) {
      extra += std::exchange(separator, ", ") + process_object(process);
    }
    extra += " ]";
  }
  write_line(fmt::format(R"({{ "type": "test", "name": "{}", "event": "{}"{} }})",
                         escape_json(completed.desc.name), event, extra));
}

bool JsonFormatter::on_run_end(const RunState& state) {
  const bool success = state.failed == 0;
  write_line(fmt::format(
      R"({{ "type": "suite", "event": "{}", "passed": {}, "failed": {}, "ignored": {}, "measured": {}, "filtered_out": {}, "exec_time": {:.9f} }})",
      success ? "ok" : "failed", state.passed, state.failed, state.ignored, state.measured,
      state.filtered_out, state.exec_time.count()));
  return success;
}

void JsonFormatter::on_interrupt(const InterruptedRun& run) {
  std::string running;
  for (const std::string_view name : run.running) {
    running += fmt::format(R"({}"{}")", running.empty() ? "" : ", ", escape_json(name));
  }
  const RunState& state = run.state;
  write_line(fmt::format(
      R"({{ "type": "suite", "event": "interrupted", "signal": "{}", "passed": {}, "failed": {}, "ignored": {}, "measured": {}, "filtered_out": {}, "running": [{}], "not_started": {}, "exec_time": {:.9f} }})",
      run.signal, state.passed, state.failed, state.ignored, state.measured, state.filtered_out,
      running, run.not_started, state.exec_time.count()));
}

void JsonFormatter::write_line(std::string_view line) {
  out_ << line << '\n';
  out_.flush();
}

}  // namespace harness::detail
