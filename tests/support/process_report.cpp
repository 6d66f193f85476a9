// The blocks, TIMEOUT and LEAK lines of the processes a test ran.
#include "process_report.hpp"

#include <string.h>

#include <fmt/format.h>

#include "harness/annotations.hpp"

namespace suite {

namespace {

constexpr harness::MarkKind timeout_mark{
    .opening = "TIMEOUT ", .joint = ": ", .json_flag = "timed_out", .in_junit = true};
// A run that reached the limit the test expects it to reach: no line, only the JSON flag.
constexpr harness::MarkKind expected_limit_mark{
    .opening = "", .joint = "", .json_flag = "timed_out", .written = false};
constexpr harness::MarkKind leak_mark{
    .opening = "LEAK ", .joint = ": ", .json_flag = "leaky", .in_junit = true};

double seconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double>(duration).count();
}

// " (SIGSEGV)", or nothing for a number that names no signal.
std::string signal_name(int signal) {
  // sigabbrev_np gives the name without its prefix, "SEGV" for 11, and null for a number it does
  // not know; the text then shows the number alone.
  const char* abbrev = ::sigabbrev_np(signal);
  return abbrev != nullptr ? fmt::format(" (SIG{})", abbrev) : std::string();
}

// A missing value becomes JSON null, so the keys "exit_code" and "signal" are present in each
// block however the process ended.
harness::JsonValue json_number(const std::optional<int>& value) {
  if (value) {
    return std::int64_t{*value};
  }
  return nullptr;
}

}  // namespace

// The time limit is tested first: a process killed there may also carry a signal, and the limit is
// what explains its end.
std::string describe(const ProcessEnd& end) {
  if (end.timed_out) {
    // Without a recorded limit the elapsed time stands in for it. The {:g} format drops trailing
    // zeros, so 15000 ms reads "15" and 1500 ms reads "1.5".
    const double limit = seconds(end.limit ? *end.limit : end.elapsed);
    if (end.limit_is_expected_end) {
      return fmt::format("stopped at the {:g} s limit, as the test expects", limit);
    }
    return fmt::format("still running at the {:g} s limit: killed", limit);
  }
  if (end.exit_code) {
    return fmt::format("exited with {} after {:.2f} s", *end.exit_code, seconds(end.elapsed));
  }
  if (end.signal) {
    return fmt::format("killed by signal {}{} after {:.2f} s", *end.signal,
                       signal_name(*end.signal), seconds(end.elapsed));
  }
  return fmt::format("ended without an exit status after {:.2f} s", seconds(end.elapsed));
}

void record_shown_process(std::string command, const ProcessEnd& end, std::string out,
                          std::string err, std::string_view ran_comment) {
  std::string ending = describe(end);
  // Both branches set the same JSON flag, "timed_out"; only an unexpected timeout gets text, made
  // of the ending and the command.
  if (end.timed_out && end.limit_is_expected_end) {
    harness::mark(expected_limit_mark, {});
    harness::reached_expected_end();
  } else if (end.timed_out) {
    harness::mark(timeout_mark, ending + ": " + command);
  }
  harness::ReportBlock block;
  // Copies the command while it is still whole, as it is moved into the JSON below.
  std::string ran = "ran: " + command;
  if (!ran_comment.empty()) {
    ran += fmt::format("  # {}", ran_comment);
  }
  // The ending is copied into the line here, because the JSON takes the string itself afterwards.
  block.lines = {std::move(ran), "ended: " + ending};
  block.json_field = "processes";
  block.json = {{"command", std::move(command)},
                {"ending", std::move(ending)},
                {"exit_code", json_number(end.exit_code)},
                {"signal", json_number(end.signal)},
                {"timed_out", end.timed_out},
                {"elapsed", end.elapsed},
                {"stdout", out},
                {"stderr", err}};
  // The streams are moved only now: the JSON above needed its own copies, and moving them earlier
  // would leave its "stdout" and "stderr" without their text.
  block.sections = {{"STDOUT", std::move(out)}, {"STDERR", std::move(err)}};
  harness::add_block(std::move(block));
}

void mark_leaky(std::string text) {
  harness::mark(leak_mark, std::move(text));
}

}  // namespace suite
