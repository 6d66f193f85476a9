// The processes a test ran, in its report: a block per process that says what ran, how it ended
// and what it wrote, a TIMEOUT line for one still running at its limit, and a LEAK line for one
// that left a process behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "harness/shown.hpp"

namespace suite {

/// How a process ended.
struct ProcessEnd {
  /// Its exit status, when it exited by itself.
  std::optional<std::int32_t> exit_code;
  /// The signal that ended it, when one did.
  std::optional<int> signal;
  /// Set when it was still running at its time limit and was killed there.
  bool timed_out = false;
  /// From its start until it ended, or until it was killed at the limit.
  std::chrono::nanoseconds elapsed{0};
  /// Its time limit, if it had one.
  std::optional<std::chrono::milliseconds> limit;
  /// Set when the test expects it to run until its limit (a listener that is right keeps
  /// listening until it is stopped): reaching the limit is then its ordinary end.
  bool limit_is_expected_end = false;
};

/// "exited with 3 after 1.24 s", "killed by signal 11 (SIGSEGV) after 0.40 s", "still running
/// at the 15 s limit: killed", or for a limit that is the expected end "stopped at the 15 s limit,
/// as the test expects".
std::string describe(const ProcessEnd& end);

/// record_process with both streams as the report shows them already.
void record_shown_process(std::string command, const ProcessEnd& end, std::string out,
                          std::string err, std::string_view ran_comment = {});

/// Records a process that the test running on the calling thread ran: `command` as a line that
/// sh runs as it reads, how it ended, and its standard output and standard error (text, or values
/// that render themselves), kept as harness::shown bounds them. A failed test's report shows,
/// after its message and notes, a block per process in the order recorded:
///
///   ran: COMMAND
///   ended: exited with 3 after 1.24 s
///   --- STDOUT ---
///   ...
///   --- STDERR ---
///   ...
///
/// A `ran_comment` goes after the command as a comment of sh's ("  # the home is removed when the
/// test ends"), for what the line needs in order to run again.
/// A stream that is empty, or that the failure message showed whole, gets its header only, with
/// "(empty)" or "(shown in the message)". With --show-output a passing test shows its blocks
/// too; the JSON events carry the same facts in "processes". A process that was still running at
/// its limit is named on standard error as "TIMEOUT <test name>: <ending>: <command>" and gives
/// the test's JSON event `"timed_out": true`, whatever the verdict; when the limit is its
/// expected end, no line is written, the event still says `"timed_out": true` and adds
/// `"expected_end": "limit"`, and the test's time is judged against the limit
/// (harness::reached_expected_end).
template <class Out, class Err>
void record_process(std::string command, const ProcessEnd& end, const Out& out, const Err& err,
                    std::string_view ran_comment = {}) {
  const auto shown_stream = [](const auto& stream) {
    if constexpr (harness::RendersShown<std::decay_t<decltype(stream)>>) {
      return harness::shown(stream);
    } else {
      return harness::shown(std::string_view(stream));
    }
  };
  record_shown_process(std::move(command), end, shown_stream(out), shown_stream(err), ran_comment);
}

/// Marks the test running on this thread as leaky, saying why in `text`: it passed or failed on
/// its own terms, but left a process behind. When the test ends, "LEAK <test name>: <text>" goes
/// to standard error (and the JUnit document's <system-err>), and the test's JSON event gets
/// `"leaky": true`.
void mark_leaky(std::string text);

}  // namespace suite
