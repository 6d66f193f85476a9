// Shared text of the pretty and terse formats, laid out byte for byte as libtest writes it.
#include "formatters/sections.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>

#include "run.hpp"

namespace harness::detail {

namespace {

// Lays out the text blocks of the human-readable formats on a stream given by the caller, and
// keeps nothing between calls. write_output_section is the common part: the run summary uses it
// for successes and failures, the interrupted summary for failures. The summaries and the
// long-running notice flush when done, while the smaller pieces leave that to their caller. Colour
// is decided per call by a flag, so the same code serves terminals and plain files.
std::string_view color_code(Color color) {
  switch (color) {
    case Color::green:
      return "\x1b[32m";
    case Color::red:
      return "\x1b[31m";
    case Color::yellow:
      return "\x1b[33m";
  }
  return "";
}

// The terminal description's reset (sgr0) as xterm-like terminals define it.
constexpr std::string_view color_reset = "\x1b(B\x1b[m";

std::string plural(std::size_t count, std::string_view noun) {
  // Adds just an "s", so it suits regular nouns: 0 gives "0 tests", 1 gives "1 test", 2 gives "2
  // tests".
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

void write_output_section(std::ostream& out, std::string_view title,
                          const std::vector<CompletedTest>& tests) {
  out << '\n' << title << ":\n";
  // Views in a list of their own, so that the names can be sorted while `tests` keeps its order.
  std::vector<std::string_view> names;
  // Stays true until a test with output turns up, so a section without any output gets no stray
  // empty line.
  bool first_block = true;
  for (const CompletedTest& test : tests) {
    // Added before the output check: a test that printed nothing has no block but is still named
    // in the closing list.
    names.push_back(test.desc.name);
    if (!test.output.empty()) {
      // One empty line before the first block.
      if (std::exchange(first_block, false)) {
        out << '\n';
      }
      out << "---- " << test.desc.name << " stdout ----\n" << test.output << '\n';
    }
  }
  out << '\n' << title << ":\n";
  // Only this list is sorted; the blocks above stay in the order of `tests`.
  std::sort(names.begin(), names.end());
  for (std::string_view name : names) {
    out << "    " << name << '\n';
  }
}

bool write_run_summary(std::ostream& out, const RunState& state, bool use_color) {
  if (state.show_output) {
    write_output_section(out, "successes", state.successes);
  }
  // The count of failures decides the section, the verdict and the returned value alike, so these
  // three cannot disagree.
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
  // The bare count is printed with an "s" after it, so exec_time has to be a duration in seconds.
  fmt::print(out,
             ". {} passed; {} failed; {} ignored; {} measured; {} filtered out; finished in "
             "{:.2f}s\n\n",
             state.passed, state.failed, state.ignored, state.measured, state.filtered_out,
             state.exec_time.count());
  out.flush();
  return success;
}

namespace {

// Takes any container with empty() whose elements can be streamed. An empty one writes nothing,
// not even the title.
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

std::vector<std::string_view> names_of(const std::vector<CompletedTest>& tests) {
  std::vector<std::string_view> names;
  names.reserve(tests.size());
  for (const CompletedTest& test : tests) {
    names.push_back(test.desc.name);
  }
  return names;
}

}  // namespace

void write_interrupted_summary(std::ostream& out, const InterruptedRun& run) {
  const RunState& state = run.state;
  // Goes by the stored failures rather than by the count, as the run summary does, so the section
  // never appears without an entry.
  if (!state.failures.empty()) {
    write_output_section(out, "failures", state.failures);
  }
  fmt::print(out,
             "\nrun interrupted by {}: {} passed; {} failed; {} ignored; {} still running; {} not "
             "started\n",
             run.signal, state.passed, state.failed, state.ignored, run.running.size(),
             run.not_started);
  // These names keep the order in which they are stored, unlike those of the failures section,
  // which are sorted. The temporary list lives until the call returns.
  write_name_list(out, "passed", names_of(state.successes));
  write_name_list(out, "still running", run.running);
  out.flush();
}

void write_long_running_notice(std::ostream& out, const TestDesc& desc) {
  out << "test " << desc.name << " has been running for over " << long_test_warning.count()
      << " seconds\n";
  out.flush();
}

}  // namespace harness::detail
