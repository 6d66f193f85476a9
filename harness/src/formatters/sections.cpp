// Shared text of the pretty and terse formats, laid out byte for byte as libtest writes it.
#include "formatters/sections.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>

#include "long_test.hpp"

namespace harness::detail {

namespace {

std::string_view color_code(Color color) {
  switch (color) {
    case Color::green:
      return "\x1b[32m";
    case Color::red:
      return "\x1b[31m";
    case Color::yellow:
      return "\x1b[33m";
  }
  // Reached only by a value outside the enumerators; the text then gets no colour code.
  return "";
}

// The terminal description's reset (sgr0) as xterm-like terminals define it.
constexpr std::string_view color_reset = "\x1b(B\x1b[m";

// Only appends an "s", so it suits regular nouns: 0 gives "0 tests", 1 gives "1 test".
std::string plural(std::size_t count, std::string_view noun) {
  return count == 1 ? fmt::format("1 {}", noun) : fmt::format("{} {}s", count, noun);
}

}  // namespace

void write_colored(std::ostream& out, std::string_view text, Color color, bool use_color) {
  if (use_color) {
    // The reset follows the text directly, so the colour does not run on into what is written
    // next.
    out << color_code(color) << text << color_reset;
  } else {
    out << text;
  }
}

void write_running_header(std::ostream& out, std::size_t test_count,
                          std::optional<std::uint64_t> shuffle_seed) {
  out << "\nrunning " << plural(test_count, "test");
  if (shuffle_seed) {
    out << " (shuffle seed: " << *shuffle_seed << ')';
  }
  out << '\n';
}

void write_listed_test(std::ostream& out, const TestDesc& desc) {
  out << desc.name << ": test\n";
}

void write_listing_count(std::ostream& out, const DiscoveryState& state) {
  if (state.tests != 0) {
    out << '\n';
  }
  out << plural(state.tests, "test") << ", 0 benchmarks\n";
}

// Expects a test that ran: an ignored one would come out as "FAILED", so callers deal with ignored
// tests first.
std::string result_word(const CompletedTest& completed) {
  // Checked before the plain result, because a flaky test ends as ok and would otherwise read
  // "ok". With tries() 2 and max_tries 3 the word is "FLAKY (passed on try 2 of 3)".
  if (completed.flaky()) {
    return fmt::format("FLAKY (passed on try {} of {})", completed.tries(), completed.max_tries);
  }
  if (completed.result == TestResult::failed && completed.tries() > 1) {
    return fmt::format("FAILED ({} tries)", completed.tries());
  }
  return completed.result == TestResult::ok ? "ok" : "FAILED";
}

// Tests the cases in the same order as result_word, so that word and colour agree.
Color result_color(const CompletedTest& completed) {
  if (completed.flaky()) {
    return Color::yellow;
  }
  return completed.result == TestResult::ok ? Color::green : Color::red;
}

namespace {

// Writes "---- TITLE stdout ----\nTEXT\n" unless TEXT is empty, after one empty line before the
// first block of a section.
void write_block(std::ostream& out, std::string_view title, std::string_view text,
                 bool& first_block) {
  // Returns before touching `first_block`, so the empty line goes before the first block really
  // written, not before a test without output.
  if (text.empty()) {
    return;
  }
  // Reads the flag and clears it in one step; later blocks follow without an empty line.
  if (std::exchange(first_block, false)) {
    out << '\n';
  }
  out << "---- " << title << " stdout ----\n" << text << '\n';
}

std::string try_title(const CompletedTest& test, std::size_t try_number) {
  return fmt::format("{} (try {} of {})", test.desc.name, try_number, test.max_tries);
}

}  // namespace

// Goes through the tests once, writing their blocks in the given order and collecting the names,
// then writes the title again with the sorted list.
void write_output_section(std::ostream& out, std::string_view title,
                          const std::vector<CompletedTest>& tests, ShownTries shown) {
  out << '\n' << title << ":\n";
  std::vector<std::string_view> names;
  bool first_block = true;
  for (const CompletedTest& test : tests) {
    // Collected even when the test has no output, so the closing list is complete. The views point
    // into `tests`, which outlives this call.
    names.push_back(test.desc.name);
    for (std::size_t i = 0; i < test.failed_tries.size(); ++i) {
      // Tries are numbered from 1, the vector from 0: failed_tries[0] is titled "try 1 of N".
      write_block(out, try_title(test, i + 1), test.failed_tries[i].output, first_block);
    }
    if (shown == ShownTries::all) {
      // `output` belongs to the last try, hence the number tries(). A test without failed tries
      // keeps its bare name as the title.
      write_block(
          out,
          test.failed_tries.empty() ? std::string(test.desc.name) : try_title(test, test.tries()),
          test.output, first_block);
    }
  }
  out << '\n' << title << ":\n";
  // Sorted by bytes, so upper-case letters come before lower-case ones.
  std::sort(names.begin(), names.end());
  for (std::string_view name : names) {
    out << "    " << name << '\n';
  }
}

namespace {

// "K flaky; " when retries are on, for the summary lines.
std::string flaky_count(const RunState& state) {
  // Carries its own "; " because it is placed directly before the ignored count, which leaves no
  // gap in the line when retries are off.
  return state.retries == 0 ? std::string() : fmt::format("{} flaky; ", state.flaky);
}

}  // namespace

bool write_run_summary(std::ostream& out, const RunState& state, bool use_color) {
  if (state.show_output) {
    write_output_section(out, "successes", state.successes);
  }
  std::vector<CompletedTest> flaky;
  // Flaky tests are kept among the successes, so they are picked out into a vector of their own
  // for write_output_section. With show_output on they appear in both sections, here with their
  // failed tries only.
  std::copy_if(state.successes.begin(), state.successes.end(), std::back_inserter(flaky),
               [](const CompletedTest& test) { return test.flaky(); });
  if (!flaky.empty()) {
    write_output_section(out, "flaky", flaky, ShownTries::failed_only);
  }
  // The verdict comes from the counter, which decides the failures section, the word and the
  // return value alike.
  const bool success = state.failed == 0;
  if (!success) {
    write_output_section(out, "failures", state.failures);
  }
  out << "\ntest result: ";
  if (success) {
    write_colored(out, "ok", Color::green, use_color);
  } else {
    write_colored(out, "FAILED", Color::red, use_color);
  }
  fmt::print(out,
             ". {} passed; {} failed; {}{} ignored; {} measured; {} filtered out; finished in "
             "{:.2f}s\n\n",
             state.passed, state.failed, flaky_count(state), state.ignored, state.measured,
             state.filtered_out, state.exec_time.count());
  out.flush();
  return success;
}

namespace {

// Works for any container that has empty() and can be iterated over elements that a stream can
// print.
template <class Names>
void write_name_list(std::ostream& out, std::string_view title, const Names& names) {
  if (names.empty()) {
    return;
  }
  out << '\n' << title << ":\n";
  for (const auto& name : names) {
    out << "    " << name << '\n';
  }
}

// The views point into `tests`, so the result must not outlive that vector.
std::vector<std::string_view> names_of(const std::vector<CompletedTest>& tests) {
  std::vector<std::string_view> names;
  names.reserve(tests.size());
  for (const CompletedTest& test : tests) {
    names.push_back(test.desc.name);
  }
  return names;
}

}  // namespace

// Written without colour. Unlike the output sections, the name lists keep the order they are given
// in.
void write_interrupted_summary(std::ostream& out, const InterruptedRun& run) {
  const RunState& state = run.state;
  if (!state.failures.empty()) {
    write_output_section(out, "failures", state.failures);
  }
  fmt::print(out,
             "\nrun interrupted by {}: {} passed; {} failed; {}{} ignored; {} still running; {} "
             "not started\n",
             run.signal, state.passed, state.failed, flaky_count(state), state.ignored,
             run.running.size(), run.not_started);
  // Includes the flaky tests, which are among the successes.
  write_name_list(out, "passed", names_of(state.successes));
  write_name_list(out, "still running", run.running);
  out.flush();
}

void write_long_running_notice(std::ostream& out, const TestDesc& desc) {
  // The number is taken from the constant that holds the limit, so the notice follows a change to
  // it; the constant has to count in seconds.
  out << "test " << desc.name << " has been running for over " << long_test_warning.count()
      << " seconds\n";
  out.flush();
}

}  // namespace harness::detail
