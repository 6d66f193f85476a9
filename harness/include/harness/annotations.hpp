// What a test adds to its own report besides its verdict: notes after a failure's message, marks
// that name the test on standard error, and report blocks after its notes. Each is kept for the
// test running on the calling thread (a test runs on one thread from start to end) and handed to
// the run when the test ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace harness {

/// Adds `line` to the report of the test running on the calling thread. When the test fails,
/// its report shows each added line on a line of its own, in the order added, right after the
/// failure message; lines added while the failure unwinds (from destructors) are included. A
/// test that passes drops them. The line is shown as given, so it carries its own prefix (for
/// example "note: ") and no line end.
void note(std::string line);

/// A kind of mark: a line on standard error that names the test, written when the test ends,
/// whatever its verdict: `opening`, the test's name ("NAME (iteration K)" in a stress run),
/// `joint`, then the mark's text. The texts must outlive the run (string literals).
struct MarkKind {
  /// Before the test's name, such as "WARN ".
  std::string_view opening;
  /// Between the name and the text, such as ": ".
  std::string_view joint;
  /// The field that the test's JSON event carries as `true` when it has a mark of this kind;
  /// empty for none.
  std::string_view json_flag{};
  /// Whether the JUnit document's <system-err> carries the line too.
  bool in_junit = false;
  /// Whether the mark is dropped when the test fails, for a fact its failure report already
  /// states in a note.
  bool passing_only = false;
  /// Whether the mark is written as a line; a kind that is not only sets its JSON flag.
  bool written = true;
};

/// Marks the test running on the calling thread with `text`. Its marks are written in the order
/// made, each on a line of its own.
void mark(const MarkKind& kind, std::string text);

/// Tells the harness that the test running on the calling thread ran until its time budget, as
/// it expects to (it gave what it ran that limit, and a right result keeps running until it is
/// stopped there): its time is then judged against the budget itself. Under --report-time in
/// colour the time shows yellow from 1.1 times the budget and red from 1.25 times (instead of
/// from a half and four fifths), and its JSON event carries `"expected_end": "limit"`.
void reached_expected_end();

/// A titled part of a report block: "--- TITLE ---" and the text, ended by a line end if it has
/// none. An empty text shows as "--- TITLE (empty) ---" alone, and one that a failure message
/// showed whole as "--- TITLE (shown in the message) ---".
struct BlockSection {
  std::string title;
  std::string text;
};

/// A value of a block's JSON object: null, a boolean, an integer, a duration (written in seconds
/// as the events' "exec_time" is) or a string.
using JsonValue =
    std::variant<std::nullptr_t, bool, std::int64_t, std::chrono::nanoseconds, std::string>;

struct JsonMember {
  std::string name;
  JsonValue value;
};

/// What a test shows of something it did, in its report: after an empty line, each of `lines`
/// on a line of its own, then each section. The JSON events carry the block as an object of
/// `json` in the array `json_field`; blocks of the same field share one array.
struct ReportBlock {
  std::vector<std::string> lines;
  std::vector<BlockSection> sections;
  /// The array field of the test's JSON event; empty to leave the block out of JSON.
  std::string json_field;
  std::vector<JsonMember> json;
};

/// Adds `block` to the report of the test running on the calling thread. A failed test's report
/// shows its blocks after its message and notes, in the order added; with --show-output a
/// passing test's report is its blocks. The JSON event carries them with that report only.
void add_block(ReportBlock block);

namespace detail {

/// Tells the blocks of the calling thread that a failure message showed `text` whole: a section
/// whose text is exactly that is not shown again.
void mark_shown_whole(std::string_view text) noexcept;

}  // namespace detail

}  // namespace harness
