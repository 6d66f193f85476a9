// The processes each test ran, kept per thread as notes are, and the blocks that show them.
#include "harness/process.hpp"

#include <string.h>

#include <fmt/format.h>

#include <iterator>
#include <utility>

#include "recorded_process.hpp"

namespace harness {

namespace {

// Keeps a list per thread of the processes run there and turns it into report text.
// record_shown_process appends an entry with its ending already worded, mark_shown_whole flags the
// streams a message repeated, and take_processes moves the list out for process_blocks and
// timeout_texts. The first three reach only the calling thread's list, so they belong on the same
// thread, with marking before taking.
thread_local std::vector<detail::RecordedProcess> recorded;

double seconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double>(duration).count();
}

// " (SIGSEGV)", or nothing for a number that names no signal.
std::string signal_name(int signal) {
  const char* abbrev = ::sigabbrev_np(signal);
  return abbrev != nullptr ? fmt::format(" (SIG{})", abbrev) : std::string();
}

void append_stream(std::string& block, std::string_view name, const std::string& text,
                   bool in_message) {
  auto to = std::back_inserter(block);
  if (text.empty()) {
    fmt::format_to(to, "--- {} (empty) ---\n", name);
  } else if (in_message) {
    fmt::format_to(to, "--- {} (shown in the message) ---\n", name);
  } else {
    fmt::format_to(to, "--- {} ---\n{}", name, text);
    // Keeps the next heading on a line of its own when the stream lacks a final newline.
    if (text.back() != '\n') {
      block += '\n';
    }
  }
}

}  // namespace

std::string describe(const ProcessEnd& end) {
  // Tested first, so an end that also carries a signal or exit code still reads as a timeout.
  // Without a limit the elapsed time stands in; 1500 ms prints as "1.5 s" here, but as "1.50 s" in
  // the endings below.
  if (end.timed_out) {
    const double limit = seconds(end.limit ? *end.limit : end.elapsed);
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

namespace detail {

void record_shown_process(std::string command, const ProcessEnd& end, std::string out,
                          std::string err) {
  recorded.push_back(
      RecordedProcess{std::move(command), end, describe(end), std::move(out), std::move(err)});
}

void mark_shown_whole(std::string_view text) noexcept {
  // An empty text would equal each empty stream and mark it.
  if (text.empty()) {
    return;
  }
  for (RecordedProcess& process : recorded) {
    // A mark once set stays through later texts that differ; processes with equal output are all
    // marked.
    process.out_in_message = process.out_in_message || process.out == text;
    process.err_in_message = process.err_in_message || process.err == text;
  }
}

std::vector<RecordedProcess> take_processes() noexcept {
  // Leaves an empty list, so the next test on this thread does not inherit these entries.
  return std::exchange(recorded, {});
}

std::string process_blocks(std::span<const RecordedProcess> processes) {
  std::string blocks;
  for (const RecordedProcess& process : processes) {
    fmt::format_to(std::back_inserter(blocks), "\nran: {}\nended: {}\n", process.command,
                   process.ending);
    append_stream(blocks, "STDOUT", process.out, process.out_in_message);
    append_stream(blocks, "STDERR", process.err, process.err_in_message);
  }
  return blocks;
}

std::vector<std::string> timeout_texts(std::span<const RecordedProcess> processes) {
  std::vector<std::string> texts;
  for (const RecordedProcess& process : processes) {
    if (process.end.timed_out) {
      texts.push_back(process.ending + ": " + process.command);
    }
  }
  return texts;
}

}  // namespace detail

}  // namespace harness
