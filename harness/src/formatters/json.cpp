// The JSON events, laid out as libtest writes them.
#include "formatters/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/escape.hpp"
#include "formatters/seconds.hpp"

namespace harness::detail {

using base::escape_json;

namespace {

// Renders the alternative held as a JSON token: null, booleans and numbers stand bare, the rest is
// quoted and escaped. The last branch takes whatever type the earlier ones do not name, so a new
// alternative that escape_json cannot take needs a branch of its own.
std::string json_value(const JsonValue& value) {
  return std::visit(
      [](const auto& held) -> std::string {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          return held ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return std::to_string(held);
        } else if constexpr (std::is_same_v<T, std::chrono::nanoseconds>) {
          return rust_float(seconds_of(held));
        } else {
          return fmt::format(R"("{}")", escape_json(held));
        }
      },
      value);
}

// Members keep the order in which the block lists them, and a block without any gives "{ }".
std::string block_object(const ReportBlock& block) {
  std::string object = "{";
  const char* separator = " ";
  for (const JsonMember& member : block.json) {
    // The exchange yields a space for the first member and a comma for each later one, so a = 1
    // and b = true become { "a": 1, "b": true }.
    object += fmt::format(R"({}"{}": {})", std::exchange(separator, ", "), escape_json(member.name),
                          json_value(member.value));
  }
  return object + " }";
}

// `, "FLAG": true` for each flag of the test's marks, once each, in the order first marked.
std::string mark_flags(const std::vector<Mark>& marks) {
  // A list searched in line, not a set, keeps the order of first marking; the views point into
  // `marks`, which outlives them here.
  std::vector<std::string_view> flags;
  for (const Mark& mark : marks) {
    const std::string_view flag = mark.kind.json_flag;
    // An empty flag means that the mark's kind adds nothing to the event. The search keeps a key
    // from appearing twice in one object.
    if (!flag.empty() && std::find(flags.begin(), flags.end(), flag) == flags.end()) {
      flags.push_back(flag);
    }
  }
  std::string fields;
  for (const std::string_view flag : flags) {
    fields += fmt::format(R"(, "{}": true)", escape_json(flag));
  }
  return fields;
}

// `, "FIELD": [ OBJECT, ... ]` for each JSON field of the blocks, in the order first added.
std::string block_arrays(const std::vector<RecordedBlock>& blocks) {
  // Pairs of a field name and its objects' text so far. Blocks that share a field join one array
  // even when blocks of other fields stand between them: fields x, y, x give x with two objects,
  // then y with one.
  std::vector<std::pair<std::string_view, std::string>> arrays;
  for (const RecordedBlock& recorded : blocks) {
    const std::string_view field = recorded.block.json_field;
    if (field.empty()) {
      continue;
    }
    auto array = std::find_if(arrays.begin(), arrays.end(),
                              [field](const auto& entry) { return entry.first == field; });
    if (array == arrays.end()) {
      // The insertion may move the storage, so the iterator it returns must replace the one from
      // the search.
      array = arrays.insert(arrays.end(), {field, ""});
    }
    array->second += (array->second.empty() ? " " : ", ") + block_object(recorded.block);
  }
  std::string fields;
  for (const auto& [field, objects] : arrays) {
    fields += fmt::format(R"(, "{}": [{} ])", escape_json(field), objects);
  }
  return fields;
}

// `, "tries": K` of a test allowed more than one (--retries), `, "flaky": true` for one that
// passed on a retry, and `, "failed_tries": [ ... ]` with the text and time of each try that
// failed before its last.
std::string tries_fields(const CompletedTest& completed) {
  // With a single try allowed the event keeps the shape it has without retries, and an ignored
  // test has no tries to tell of.
  if (completed.max_tries <= 1 || completed.result == TestResult::ignored) {
    return "";
  }
  std::string fields = fmt::format(R"(, "tries": {})", completed.tries());
  if (completed.flaky()) {
    fields += R"(, "flaky": true)";
  }
  // The last try is not in this list: its text and time go in the event's own "stdout" and
  // "exec_time", when those are written.
  if (!completed.failed_tries.empty()) {
    std::string tries;
    for (const FailedTry& failed : completed.failed_tries) {
      tries += fmt::format(R"({}{{ "stdout": "{}", "exec_time": {} }})", tries.empty() ? " " : ", ",
                           escape_json(failed.output), rust_float(seconds_of(failed.exec_time)));
    }
    fields += fmt::format(R"(, "failed_tries": [{} ])", tries);
  }
  return fields;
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

// "benchmarks" is fixed at 0, so "tests" and "total" carry the same count.
void JsonFormatter::on_discovery_end(const DiscoveryState& state) {
  write_line(fmt::format(
      R"({{ "type": "suite", "event": "completed", "tests": {}, "benchmarks": 0, "total": {}, "ignored": {} }})",
      state.tests, state.tests, state.ignored));
}

// The seed is written as a bare number, while property values are strings whatever they hold. The
// filtered-out count waits for the suite's closing event, which takes it from the run state.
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

// Collects the optional members in `extra`, each beginning with its own comma, so that they can
// follow "event" directly, and then writes the event as one line. The order of the steps below is
// the order of the members in the output.
void JsonFormatter::on_result(const CompletedTest& completed, const RunState& state) {
  std::string extra;
  // Under --fail-on-flaky a flaky test is a failed one, with its reason as its stdout.
  std::string_view event = completed.flaky() && state.fail_on_flaky ? "failed" : "ok";
  // An ignored test did not run, so it gets no time even when times are reported.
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
      // Overrides the event chosen above, so a failed result reads "failed" whatever the flaky
      // setting.
      event = "failed";
      if (!completed.output.empty()) {
        extra += fmt::format(R"(, "stdout": "{}")", escape_json(completed.output));
      }
      break;
    case TestResult::ignored:
      event = "ignored";
      if (completed.desc.ignore_message) {
        // Plain assignment loses nothing, since `extra` is still empty here: an ignored test is
        // not timed.
        extra = fmt::format(R"(, "message": "{}")", escape_json(*completed.desc.ignore_message));
      }
      break;
  }
  extra += tries_fields(completed);
  extra += mark_flags(completed.marks);
  if (completed.reached_expected_end) {
    extra += R"(, "expected_end": "limit")";
  }
  // The blocks go with the report that shows them.
  if (!completed.output.empty()) {
    // With no output the blocks are left out, even if the test recorded some.
    extra += block_arrays(completed.blocks);
  }
  write_line(fmt::format(R"({{ "type": "test", "name": "{}", "event": "{}"{} }})",
                         escape_json(completed.desc.name), event, extra));
}

// The verdict rests on the failed count alone, and the same value picks the event's name and is
// returned. "flaky" appears only when the run allows retries, even if its count is then 0.
bool JsonFormatter::on_run_end(const RunState& state) {
  const bool success = state.failed == 0;
  const std::string flaky =
      state.retries == 0 ? std::string() : fmt::format(R"(, "flaky": {})", state.flaky);
  write_line(fmt::format(
      R"({{ "type": "suite", "event": "{}", "passed": {}, "failed": {}{}, "ignored": {}, "measured": {}, "filtered_out": {}, "exec_time": {:.9f} }})",
      success ? "ok" : "failed", state.passed, state.failed, flaky, state.ignored, state.measured,
      state.filtered_out, state.exec_time.count()));
  return success;
}

// Writes the totals so far on the interrupt watcher's thread. No lock is taken here: this relies
// on the rule of the Formatter interface that no other hook runs meanwhile.
void JsonFormatter::on_interrupt(const InterruptedRun& run) {
  std::string running;
  for (const std::string_view name : run.running) {
    // An empty string so far means that this is the first name, so it gets no comma; with nothing
    // running the array is written as [].
    running += fmt::format(R"({}"{}")", running.empty() ? "" : ", ", escape_json(name));
  }
  const RunState& state = run.state;
  // The signal's name goes in unescaped, so it must hold no quote, backslash or control character.
  write_line(fmt::format(
      R"({{ "type": "suite", "event": "interrupted", "signal": "{}", "passed": {}, "failed": {}, "ignored": {}, "measured": {}, "filtered_out": {}, "running": [{}], "not_started": {}, "exec_time": {:.9f} }})",
      run.signal, state.passed, state.failed, state.ignored, state.measured, state.filtered_out,
      running, run.not_started, state.exec_time.count()));
}

// Each event passes through here. The flush lets a program reading a pipe see an event when it
// happens, not when a buffer fills. One object per line holds only if `line` has no raw newline,
// so text values must be escaped before they get here.
void JsonFormatter::write_line(std::string_view line) {
  out_ << line << '\n';
  out_.flush();
}

}  // namespace harness::detail
