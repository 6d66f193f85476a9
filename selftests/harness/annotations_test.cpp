// Marks and report blocks: mark lines in the order made, the kinds each format carries, a
// passing-only kind dropped on failure; blocks after a failure's notes, their sections elided
// when empty or shown in the message, --show-output, and their JSON objects.
#include "harness/annotations.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "fake_tests.hpp"
#include "harness/check.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

using namespace std::chrono_literals;

// Runs small fake tests through the harness and compares the text, JSON and JUnit output, plus
// stderr, with exact expected strings. The fake tests call mark, add_block and note while they
// run, and each TEST hands an array of them to run_harness and searches the Outcome it returns.
// Marks come out as lines on stderr, while blocks belong to a test's own report. A mark line is
// the kind's opening, the test's name, the joint and the marked text, so this kind gives "SLOW
// marks took 2 s" for a test named marks.
constexpr harness::MarkKind slow_mark{.opening = "SLOW ", .joint = " took ", .json_flag = "slow"};

void keeps_two_and_passes() {
  harness::mark(kept_mark, "/tmp/home one");
  harness::mark(kept_mark, "/tmp/home-two");
}

// Marks before it fails, so the mark is already recorded when the harness learns the outcome and
// has to drop it.
void keeps_one_and_fails() {
  harness::mark(kept_mark, "/tmp/failed-home");
  FDI_CHECK(false, "failed with its home kept");
}

constexpr std::array keeping_tests{
    harness::TestDescAndFn{{"a_keeps_two_and_passes", false, std::nullopt}, keeps_two_and_passes},
    harness::TestDescAndFn{{"b_keeps_one_and_fails", false, std::nullopt}, keeps_one_and_fails},
};

TEST(Marks, APassingOnlyKindIsNamedOnStderrForAPassingTestAndDroppedForAFailure) {
  for (const char* format : {"pretty", "json", "junit"}) {
    const Outcome outcome = run_harness(
        {"--test-threads", "1", "--format", format, "-Z", "unstable-options"}, keeping_tests);
    // The second test fails on purpose, so the whole run reports failure in every format.
    EXPECT_EQ(outcome.exit_code, 101) << format;
    // Compares all of stderr, so a line for /tmp/failed-home would break it. The space in
    // "/tmp/home one" must come through unchanged.
    EXPECT_EQ(outcome.err,
              "kept home of a_keeps_two_and_passes at /tmp/home one\n"
              "kept home of a_keeps_two_and_passes at /tmp/home-two\n")
        << format;
    EXPECT_EQ(outcome.out.find("kept home of"), std::string::npos) << format << outcome.out;
  }
}

// Interleaves the kinds and repeats two of them, so that output grouped by kind would differ from
// output in the order made.
void marks_three_kinds() {
  harness::mark(slow_mark, "2 s");
  harness::mark(leak_mark, "first");
  harness::mark(slow_mark, "3 s");
  harness::mark(kept_mark, "/tmp/kept");
  harness::mark(leak_mark, "second");
}

constexpr std::array marking_tests{
    harness::TestDescAndFn{{"marks", false, std::nullopt}, marks_three_kinds}};

TEST(Marks, LinesKeepTheOrderMadeAndEachFormatCarriesItsKinds) {
  const Outcome pretty = run_harness({}, marking_tests);
  EXPECT_EQ(pretty.err,
            "SLOW marks took 2 s\nLEAK marks: first\nSLOW marks took 3 s\n"
            "kept home of marks at /tmp/kept\nLEAK marks: second\n");
  // Each flag once, in the order first marked; a kind without one adds nothing.
  const Outcome json = run_harness({"--format", "json"}, marking_tests);
  // slow was marked twice yet appears once, ahead of leaky because it was marked first. The
  // closing brace right after leaky shows that kept_mark added no field.
  EXPECT_NE(
      json.out.find(
          R"({ "type": "test", "name": "marks", "event": "ok", "slow": true, "leaky": true })"),
      std::string::npos)
      << json.out;
  EXPECT_EQ(json.err, pretty.err);
  const Outcome junit = run_harness({"--format", "junit"}, marking_tests);
  // The two leak lines must be adjacent inside the element, so the slow and kept lines made
  // between them may not appear there. Each line break is written as &#10;.
  EXPECT_NE(
      junit.out.find("<system-err>LEAK marks: first&#10;LEAK marks: second&#10;</system-err>"),
      std::string::npos)
      << junit.out;
}

// A block of every section form and every JSON value.
harness::ReportBlock step_block(std::string name, std::string out, std::string err) {
  harness::ReportBlock block;
  // Copies the name here, before the JSON entry below moves it away; the other order could leave
  // this line without its name.
  block.lines = {"step: " + name, "result: done"};
  block.sections = {{"OUT", std::move(out)}, {"ERR", std::move(err)}, {"LOG", ""}};
  block.json_field = "steps";
  // One value for each JSON form: string, negative integer, null, boolean and duration. The 1240ms
  // is written in seconds, as 1.24.
  block.json = {{"name", std::move(name)},
                {"code", std::int64_t{-3}},
                {"signal", nullptr},
                {"late", false},
                {"took", 1240ms}};
  return block;
}

// Adds the note after all the blocks, though the report must print it before them. The same err
// text goes into the first block and into the failure message, which is what makes that ERR
// section redundant.
void fails_after_blocks() {
  const std::string err = "bad \"input\"\n";
  harness::add_block(step_block("copy", "first line\nno line end", err));
  harness::add_block(
      harness::ReportBlock{{"checked: sums"}, {}, "checks", {{"n", std::int64_t{1}}}});
  // An empty field name keeps this block in the text report but out of the JSON.
  harness::add_block(harness::ReportBlock{{"not in JSON"}, {}, "", {}});
  harness::add_block(step_block("move", "", "late\n"));
  harness::note("note: a note");
  FDI_CHECK(false, "failed; err={}", err);
}

void passes_with_a_block() {
  harness::add_block(step_block("copy", "out\n", ""));
}

constexpr std::array block_tests{
    harness::TestDescAndFn{{"a_fails_after_blocks", false, std::nullopt}, fails_after_blocks},
    harness::TestDescAndFn{{"b_passes_with_a_block", false, std::nullopt}, passes_with_a_block},
};

TEST(ReportBlocks, FollowTheMessageAndNotesOfAFailureEachSectionShownOnce) {
  const Outcome outcome = run_harness({"--test-threads", "1"}, block_tests);
  // "no line end" was given without a newline, yet the next section heading must start on its own
  // line.
  EXPECT_NE(outcome.out.find("failed; err=bad \"input\"\n\n"
                             "note: a note\n"
                             "\nstep: copy\nresult: done\n"
                             "--- OUT ---\nfirst line\nno line end\n"
                             "--- ERR (shown in the message) ---\n"
                             "--- LOG (empty) ---\n"
                             "\nchecked: sums\n"
                             "\nnot in JSON\n"
                             "\nstep: move\nresult: done\n"
                             "--- OUT (empty) ---\n"
                             "--- ERR ---\nlate\n"
                             "--- LOG (empty) ---\n"
                             "\n\nfailures:"),
            std::string::npos)
      << outcome.out;
  // Only the passing test's block has "out" as its OUT text, so the failing test's copy step
  // cannot match this search.
  EXPECT_EQ(outcome.out.find("step: copy\nresult: done\n--- OUT ---\nout\n"), std::string::npos)
      << outcome.out;

  const Outcome shown = run_harness({"--test-threads", "1", "--show-output"}, block_tests);
  EXPECT_NE(shown.out.find("\nsuccesses:\n\n---- b_passes_with_a_block stdout ----\n"
                           "\nstep: copy\nresult: done\n--- OUT ---\nout\n--- ERR (empty) ---\n"
                           "--- LOG (empty) ---\n\n\nsuccesses:\n    b_passes_with_a_block\n"),
            std::string::npos)
      << shown.out;
}

TEST(ReportBlocks, JsonCarriesTheirObjectsOnlyWithTheReportThatShowsThem) {
  const std::string copy =
      R"({ "name": "copy", "code": -3, "signal": null, "late": false, "took": 1.24 })";
  const Outcome outcome = run_harness({"--format", "json", "--test-threads", "1"}, block_tests);
  // Both step blocks land in one "steps" array although the checks block was added between them.
  // "checks" closes the object, so the unnamed block left nothing behind.
  EXPECT_NE(
      outcome.out.find(
          R"(--- LOG (empty) ---\n", "steps": [ )" + copy +
          R"(, { "name": "move", "code": -3, "signal": null, "late": false, "took": 1.24 } ], "checks": [ { "n": 1 } ] })"
          "\n"),
      std::string::npos)
      << outcome.out;
  // The object ends right after "ok": a passing test's blocks are left out unless its output is
  // shown.
  EXPECT_NE(
      outcome.out.find(R"({ "type": "test", "name": "b_passes_with_a_block", "event": "ok" })"),
      std::string::npos)
      << outcome.out;

  const Outcome shown =
      run_harness({"--format", "json", "--test-threads", "1", "--show-output"}, block_tests);
  // With the output shown, the passing test's single block gives a one-element array that ends its
  // object.
  EXPECT_NE(shown.out.find(R"(--- LOG (empty) ---\n", "steps": [ )" + copy + " ] }\n"),
            std::string::npos)
      << shown.out;
}

}  // namespace
}  // namespace harness_selftests
