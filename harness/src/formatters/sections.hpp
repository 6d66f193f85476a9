// Pieces of text that the human-readable formats share: header, listing, sections and summary.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "completed_test.hpp"
#include "formatters/formatter.hpp"
#include "run_state.hpp"

namespace harness::detail {

/// Terminal colours used for results.
enum class Color { green, red, yellow };

/// Writes `text`, wrapped in the colour's escape codes when `use_color` is set.
void write_colored(std::ostream& out, std::string_view text, Color color, bool use_color);

/// "\nrunning N tests\n", singular for one test; a shuffled run adds " (shuffle seed: S)"
/// before the line end.
void write_running_header(std::ostream& out, std::size_t test_count,
                          std::optional<std::uint64_t> shuffle_seed);

/// "NAME: test\n".
void write_listed_test(std::ostream& out, const TestDesc& desc);

/// The listing's closing count: "\nN tests, 0 benchmarks\n", with no blank line for none.
void write_listing_count(std::ostream& out, const DiscoveryState& state);

/// The result word of a test that ran: "ok", "FLAKY (passed on try K of N)", "FAILED", or
/// "FAILED (N tries)" after retries.
std::string result_word(const CompletedTest& completed);

/// The colour of result_word.
Color result_color(const CompletedTest& completed);

/// What the output section shows of a test.
enum class ShownTries {
  all,         ///< each failed try's text, then the last try's output
  failed_only  ///< each failed try's text
};

/// "\nTITLE:\n", a block "---- NAME stdout ----\nOUTPUT\n" per test with output (after one
/// empty line), then "\nTITLE:\n" and the names sorted, each indented by four spaces. A test
/// that ran more than once has a block per try shown, "---- NAME (try K of N) stdout ----".
void write_output_section(std::ostream& out, std::string_view title,
                          const std::vector<CompletedTest>& tests,
                          ShownTries shown = ShownTries::all);

/// The successes section when asked for, the flaky section (the failed tries of each test that
/// passed on a retry), the failures section when a test failed, then "\ntest result: ok|FAILED.
/// P passed; F failed; [K flaky; ]I ignored; ... finished in S.SSs\n\n", the flaky count when
/// retries are on. Returns true when nothing failed.
bool write_run_summary(std::ostream& out, const RunState& state, bool use_color);

/// What a run ended by a stop signal had done: the failures section when a test failed (as the
/// summary has it, so that no failure text is lost), then "\nrun interrupted by SIGNAL: P passed;
/// F failed; I ignored; R still running; N not started\n", then "\npassed:\n" and
/// "\nstill running:\n" with their names, each indented by four spaces, when there are any.
void write_interrupted_summary(std::ostream& out, const InterruptedRun& run);

/// "test NAME has been running for over 60 seconds\n".
void write_long_running_notice(std::ostream& out, const TestDesc& desc);

}  // namespace harness::detail
