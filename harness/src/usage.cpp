// The text of --help: the usage line, the harness's options and the program's, the notes, and the
// run's properties.
#include "usage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace harness::detail {

namespace {

// The description column and width of libtest's option list.
constexpr std::size_t description_column = 24;
// Added to the 24 columns of indent, this keeps a wrapped description within 78 columns, unless a
// single word is longer than the width.
constexpr std::size_t description_width = 54;

// Printed exactly as it stands, trailing space and line breaks included. It ends with a line
// break, so the program's options can follow directly; option_rows() must keep to the same columns
// for the two lists to line up.
constexpr std::string_view options_text = R"(        --include-ignored 
                        Run ignored and not ignored tests
        --ignored       Run only ignored tests
        --test          Run tests (the default; accepted for compatibility)
        --list          List all tests
        --fail-fast     Don't start new tests after the first failure
    -h, --help          Display this message
        --no-capture    Report failures on stderr as they happen instead of
                        collecting them for the summary (also set by
                        RUST_TEST_NOCAPTURE with any value but 0)
        --test-threads n_threads
                        Number of threads used for running tests in parallel
        --skip FILTER   Skip tests whose names contain FILTER (this flag can
                        be used multiple times)
    -q, --quiet         Display one character per test instead of one line.
                        Alias to --format=terse
        --exact         Exactly match filters rather than by substring
        --color auto|always|never
                        Configure coloring of output:
                        auto = colorize if stdout is a tty and NO_COLOR
                        is unset or empty (default);
                        always = always colorize output;
                        never = never colorize output;
        --format pretty|terse|json|junit
                        Configure formatting of output:
                        pretty = Print verbose output;
                        terse = Display one character per test;
                        json = Output a json document;
                        junit = Output a JUnit document
        --show-output   Add a successes section naming the tests that passed
                        (tests run as threads, so their output is not captured)
        --report-time   Show execution time of each test. Its colours start at
                        half and four fifths of the test's time budget (500
                        and 1000 ms without one), or as RUST_TEST_TIME_INTEGRATION
                        sets them: WARN_TIME,CRITICAL_TIME in milliseconds.
                        Not available for --format=terse
        --no-tests pass|warn|fail
                        What a run that selects no test does: pass (the
                        default), pass with a warning, or fail
        --shuffle       Run tests in random order
        --shuffle-seed SEED
                        Run tests in random order; seed the random number
                        generator with SEED
        --stress-count N
                        Run the selected tests N times, each time with a
                        summary, then a table of each test's passes, failures
                        and times
        --stress-duration D
                        The same, starting runs until D (90s, 10m, 1h30m,
                        500ms) has passed
        --retries N     Run a failed test again, up to N times (also set by
                        FDI_RETRIES); one that passes on a retry is FLAKY
        --fail-on-flaky A flaky test fails the run
        --partition count:M/N|hash:M/N
                        Run share M of N of the selected tests: every N-th
                        from the M-th, or those whose names hash to M
        --junit-suite-name NAME
                        The suite's name in the JUnit report (also set by
                        FDI_JUNIT_SUITE_NAME; default: the program's name)
)";

// The line breaks at the start set the notes off from the last option, whichever list that option
// came from.
constexpr std::string_view notes_text = R"(

The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag or the RUST_TEST_THREADS environment variable when
running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

On a terminal, the pretty format keeps a line at the bottom that counts the
finished tests and names the running ones with how long each has been
running.
)";

/// Each line of `text` cut between words into rows of at most `width` columns; a longer word
/// stands alone on its row, and blank lines go.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> rows;
  while (!text.empty()) {
    // The last line may lack a line break; find() then gives npos, and the minimum turns it into
    // the end of the text.
    const std::size_t line_end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, line_end);
    // Skips the line break too, but never more than is left, which remove_prefix() does not allow.
    // For "ab\ncd" the first pass removes 3 characters, the second min(3, 2) = 2, and the loop
    // ends.
    text.remove_prefix(std::min(line_end + 1, text.size()));
    std::string row;
    while (true) {
      // Skipping whole runs of blanks reduces them to the single space added below; when only
      // blanks are left, the line is done.
      const std::size_t start = line.find_first_not_of(" \t");
      if (start == std::string_view::npos) {
        break;
      }
      line.remove_prefix(start);
      // The word has at least one character, since the line now starts with a non-blank, so each
      // pass shortens the line and the loop ends.
      const std::string_view word = line.substr(0, line.find_first_of(" \t"));
      line.remove_prefix(word.size());
      // The 1 is the space before the word. At width 54, a row of 50 takes a word of 3 (54 in
      // all), while a word of 4 would make 55 and starts a new row. The check for an empty row
      // keeps an overlong first word from pushing out a blank row. Lengths are in characters, not
      // bytes, so that non-ASCII text is not cut early.
      if (!row.empty() && base::utf8_characters(row) + 1 + base::utf8_characters(word) > width) {
        rows.push_back(std::move(row));
        // A moved-from string has an unspecified value, so it is cleared before the next row is
        // built in it.
        row.clear();
      }
      row += row.empty() ? "" : " ";
      row += word;
    }
    // Pushes the row still being filled, so a line break in the text always ends a row; a blank
    // line has nothing to push.
    if (!row.empty()) {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

/// The option's lines in libtest's layout: its names and value, then its description from
/// column 24, on a line of its own when the names reach that column.
std::string option_rows(const ProgramOption& option) {
  std::string row = fmt::format("        --{}", option.name);
  switch (option.takes) {
    case OptionTakes::nothing:
      // This space counts towards the column check below: a name of 12 characters makes 10 + 12 +
      // 1 = 23 and still shares its line with the description, one of 13 makes 24 and does not.
      row += ' ';
      break;
    case OptionTakes::value:
      row += fmt::format(" {}", option.hint);
      break;
    case OptionTakes::optional_value:
      // "[=HINT]" right after the name: the value is only ever attached with "=".
      row += fmt::format("[={}]", option.hint);
      break;
  }
  const std::string indent(description_column, ' ');
  // Strictly less, so that at least one space parts the names from the description.
  if (base::utf8_characters(row) < description_column) {
    row.append(description_column - base::utf8_characters(row), ' ');
  } else {
    row += '\n' + indent;
  }
  const std::vector<std::string> lines = wrap(option.help, description_width);
  // The first row continues where the padding or the fresh indent ended; only later ones need
  // their own line and indent. With an empty help there are no rows, and the option is still
  // listed by its names.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      row += '\n' + indent;
    }
    row += lines[i];
  }
  return row + '\n';
}

}  // namespace

std::string usage_text(std::string_view binary, std::span<const RunProperty> properties,
                       std::span<const ProgramOption> program_options) {
  // Only this first line and the run's properties go through fmt; the fixed texts are appended as
  // they are, so braces in them would need no escaping.
  std::string text = fmt::format("Usage: {} [OPTIONS] [FILTERS...]\n\nOptions:\n", binary);
  text += options_text;
  for (const ProgramOption& option : program_options) {
    text += option_rows(option);
  }
  text += notes_text;
  // Without properties the heading is left out as well, and the notes end the text.
  if (!properties.empty()) {
    text += "\nThis run:\n";
    for (const RunProperty& property : properties) {
      text += fmt::format("    {} = {}\n", property.name, property.value);
      // The help is optional and goes on its own line, indented deeper than the property; unlike
      // an option's help it is not wrapped.
      if (!property.help.empty()) {
        text += fmt::format("        {}\n", property.help);
      }
    }
  }
  return text;
}

}  // namespace harness::detail
