// The pretty format: result lines, ignore reasons, the failures and successes sections, the
// summary and the exit status, compared byte for byte with the run time normalised.
#include <gtest/gtest.h>

#include <string>

#include "fake_tests.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

// The awkward reason holds a tab, which a raw string would hide.
const std::string serial_suite_run = R"(
running 10 tests
test circle_area ... ok
test line_length ... ok
test point_distance ... ok
test polygon_perimeter ... ok
test square_side ... ok
test square_side_and_diagonal ... ok
test todo_cone_volume ... ignored, needs a cone fixture
test todo_cube_volume ... ignored, needs a cube fixture
test todo_sphere_volume ... ignored, )" +
                                     std::string(awkward_reason) + R"(
test todo_torus_volume ... ignored, needs a torus fixture

test result: ok. 6 passed; 0 failed; 4 ignored; 0 measured; 0 filtered out; finished in T

)";

// With one thread the lines come in a fixed order, so only the run time has to be normalised
// before the exact comparison.
TEST(PrettyRun, SerialRunIsInNameOrderWithReasonsUnchanged) {
  const Outcome outcome = run_harness({"--test-threads", "1"}, shapes_table());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(normalise_time(outcome.out), serial_suite_run);
  EXPECT_EQ(outcome.err, "");
}

// Both sides go through normalise_parallel, because with four threads the tests may finish in a
// different order from the serial text. The thread count is attached with "=" here, while the
// serial run passes it as a separate word.
TEST(PrettyRun, ParallelRunReportsTheSameLines) {
  const Outcome outcome = run_harness({"--test-threads=4"}, shapes_table());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(normalise_parallel(outcome.out), normalise_parallel(serial_suite_run));
}

// One command line and the complete standard output it should give, with T in place of the run
// time.
struct SummaryCase {
  std::vector<const char*> args;
  std::string expected;
};

class PrettySummary : public testing::TestWithParam<SummaryCase> {};

// Only the actual output is normalised here, so each expected text must already be in the form
// that normalise_parallel produces. Every row exits with 0, including those that select no test at
// all.
TEST_P(PrettySummary, CountsWhatWasSelected) {
  const Outcome outcome = run_harness(GetParam().args, shapes_table());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(normalise_parallel(outcome.out), GetParam().expected);
  EXPECT_EQ(outcome.err, "");
}

// Selected and filtered-out tests add up to the table's 10 in each row. For example, skipping
// "square" drops square_side and square_side_and_diagonal, and skipping "circle" drops
// circle_area, which leaves 7 run and 3 filtered out. With --exact, "circle" is no longer a
// substring match, so only line_length remains. Row names are built from the arguments, and
// GoogleTest needs them to be unique, so a new row needs its own command line.
INSTANTIATE_TEST_SUITE_P(
    Counts, PrettySummary,
    testing::Values(SummaryCase{{"circle"}, R"(
running 1 test
test circle_area ... ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 9 filtered out; finished in T

)"},
                    // Filters may follow options, and options may follow filters.
                    SummaryCase{{"--test-threads", "1", "circle", "--exact", "line_length"}, R"(
running 1 test
test line_length ... ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 9 filtered out; finished in T

)"},
                    SummaryCase{{"nomatch_xyz"}, R"(
running 0 tests

test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 10 filtered out; finished in T

)"},
                    // After "--" every word is a filter, even one that looks like an option.
                    SummaryCase{{"--", "--list"}, R"(
running 0 tests

test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 10 filtered out; finished in T

)"},
                    SummaryCase{{"--ignored", "sphere"}, R"(
running 1 test
test todo_sphere_volume ... ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 9 filtered out; finished in T

)"},
                    SummaryCase{{"--ignored"}, R"(
running 4 tests
test todo_cone_volume ... ok
test todo_cube_volume ... ok
test todo_sphere_volume ... ok
test todo_torus_volume ... ok

test result: ok. 4 passed; 0 failed; 0 ignored; 0 measured; 6 filtered out; finished in T

)"},
                    SummaryCase{{"--include-ignored", "--skip", "square", "--skip", "circle"}, R"(
running 7 tests
test line_length ... ok
test point_distance ... ok
test polygon_perimeter ... ok
test todo_cone_volume ... ok
test todo_cube_volume ... ok
test todo_sphere_volume ... ok
test todo_torus_volume ... ok

test result: ok. 7 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out; finished in T

)"},
                    // --test has no effect; --nocapture changes nothing when every test passes.
                    SummaryCase{{"--test", "--nocapture", "--no-capture", "todo_torus"}, R"(
running 1 test
test todo_torus_volume ... ignored, needs a torus fixture

test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 9 filtered out; finished in T

)"}),
    [](const testing::TestParamInfo<SummaryCase>& row) { return param_name(row.param.args); });

// The serial report of the whole mixed table: 1 passed, 3 failed and 1 ignored make up the 5
// tests. A failure with a location prints it after "panicked at"; one without ends in "panicked:",
// and a thrown int is reported as "unknown exception". Failures appear twice, first as blocks with
// their text and then as a plain list of names.
constexpr const char* serial_mixed_run = R"(
running 5 tests
test a_fails_late ... FAILED
test b_fails_early ... FAILED
test c_passes ... ok
test d_ignored_without_reason ... ignored
test e_throws_int ... FAILED

failures:

---- a_fails_late stdout ----

thread 'a_fails_late' panicked at tests/multi_fail.cpp:11:5:
a failed

---- b_fails_early stdout ----

thread 'b_fails_early' panicked:
b failed

---- e_throws_int stdout ----

thread 'e_throws_int' panicked:
unknown exception


failures:
    a_fails_late
    b_fails_early
    e_throws_int

test result: FAILED. 1 passed; 3 failed; 1 ignored; 0 measured; 0 filtered out; finished in T

)";

// One thread keeps the blocks in name order, so the report can be compared whole. A failing run
// exits with 101, and captured failure text leaves stderr empty.
TEST(PrettyFailures, EachKindOfFailureGetsItsBlock) {
  const Outcome outcome = run_harness({"--test-threads", "1"}, mixed_table());
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(normalise_time(outcome.out), serial_mixed_run);
  EXPECT_EQ(outcome.err, "");
}

TEST(PrettyFailures, BlocksComeInCompletionOrderAndNamesSorted) {
  // b fails at once, a only after 400 ms: both run at the same time, so b completes first.
  const Outcome outcome = run_harness({"--test-threads", "4", "a_", "b_"}, mixed_table());
  // The result lines and the blocks put b before a, while the closing list is sorted and puts a
  // before b. This needs at least two threads: with one, a would finish first and both orders
  // would look alike.
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(normalise_time(outcome.out), R"(
running 2 tests
test b_fails_early ... FAILED
test a_fails_late ... FAILED

failures:

---- b_fails_early stdout ----

thread 'b_fails_early' panicked:
b failed

---- a_fails_late stdout ----

thread 'a_fails_late' panicked at tests/multi_fail.cpp:11:5:
a failed


failures:
    a_fails_late
    b_fails_early

test result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 3 filtered out; finished in T

)");
}

// Skipping a_, b_ and e_ removes all three failing tests, which leaves one pass and one ignored
// test and an exit status of 0. Both spellings of --skip, with a separate word and with "=", are
// mixed in one command line.
TEST(PrettyFailures, AFailureThatIsFilteredOutDoesNotCount) {
  const Outcome outcome = run_harness({"--skip", "a_", "--skip=b_", "--skip", "e_"}, mixed_table());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_NE(outcome.out.find("test result: ok. 1 passed; 0 failed; 1 ignored; 0 measured; 3 "
                             "filtered out;"),
            std::string::npos)
      << outcome.out;
}

// Both spellings of the flag must give the same result. The single thread fixes the order on
// stdout and also the order of the messages on stderr.
TEST(PrettyFailures, WithoutCaptureTheTextGoesToStderrAndTheBlocksDisappear) {
  for (const char* flag : {"--nocapture", "--no-capture"}) {
    const Outcome outcome = run_harness({flag, "--test-threads", "1"}, mixed_table());
    EXPECT_EQ(outcome.exit_code, 101);
    // The first "failures:" heading stays although no block follows it, because the text was not
    // captured; the list of names comes under the second heading.
    EXPECT_EQ(normalise_time(outcome.out), R"(
running 5 tests
test a_fails_late ... FAILED
test b_fails_early ... FAILED
test c_passes ... ok
test d_ignored_without_reason ... ignored
test e_throws_int ... FAILED

failures:

failures:
    a_fails_late
    b_fails_early
    e_throws_int

test result: FAILED. 1 passed; 3 failed; 1 ignored; 0 measured; 0 filtered out; finished in T

)");
    // Each message keeps the empty line that starts it, so the expected text opens with a newline.
    EXPECT_EQ(outcome.err, R"(
thread 'a_fails_late' panicked at tests/multi_fail.cpp:11:5:
a failed

thread 'b_fails_early' panicked:
b failed

thread 'e_throws_int' panicked:
unknown exception
)");
  }
}

// c_passes has no output to show, so the first "successes:" heading has nothing under it and the
// name appears only in the list. The ignored test is in neither section. The three filters leave
// a_ and e_ out, hence 2 filtered out.
TEST(PrettyFailures, ShowOutputAddsTheSuccessesSectionFirst) {
  const Outcome outcome =
      run_harness({"--show-output", "--test-threads", "1", "b_", "c_", "d_"}, mixed_table());
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(normalise_time(outcome.out), R"(
running 3 tests
test b_fails_early ... FAILED
test c_passes ... ok
test d_ignored_without_reason ... ignored

successes:

successes:
    c_passes

failures:

---- b_fails_early stdout ----

thread 'b_fails_early' panicked:
b failed


failures:
    b_fails_early

test result: FAILED. 1 passed; 1 failed; 1 ignored; 0 measured; 2 filtered out; finished in T

)");
}

// Builds the environment a run sees, so that color cases can vary the terminal without a real one.
// A null `term` leaves env.term as constructed, which stands for an unset TERM.
harness::detail::Environment environment(const char* term, bool terminal) {
  harness::detail::Environment env;
  if (term != nullptr) {
    env.term = term;
  }
  env.output_is_terminal = terminal;
  return env;
}

// The output is not a terminal here, so the color comes from "always" alone. Codes 31, 32 and 33
// are red, green and yellow; "\x1b(B\x1b[m" then restores the ASCII character set and resets the
// attributes. The color wraps just the result word, so the newline or full stop after it is plain.
TEST(PrettyColor, AlwaysColorsResultsAndSummaryWhenTermIsSet) {
  const Outcome outcome = run_harness({"--color", "always", "--test-threads", "1"}, mixed_table(),
                                      environment("xterm-256color", false));
  EXPECT_EQ(outcome.exit_code, 101);
  const std::string out = normalise_time(outcome.out);
  EXPECT_NE(out.find("test a_fails_late ... \x1b[31mFAILED\x1b(B\x1b[m\n"), std::string::npos);
  EXPECT_NE(out.find("test c_passes ... \x1b[32mok\x1b(B\x1b[m\n"), std::string::npos);
  EXPECT_NE(out.find("test d_ignored_without_reason ... \x1b[33mignored\x1b(B\x1b[m\n"),
            std::string::npos);
  EXPECT_NE(out.find("\ntest result: \x1b[31mFAILED\x1b(B\x1b[m. 1 passed;"), std::string::npos);
}

// The yellow stretch runs from "ignored" to the end of the reason, and the reset comes after it.
// The summary is still a green "ok" though no test passed, since an ignored test is not a failure.
TEST(PrettyColor, ReasonIsColoredWithTheWordIgnored) {
  const Outcome outcome = run_harness({"--color=always", "sphere"}, shapes_table(),
                                      environment("xterm-256color", false));
  EXPECT_NE(outcome.out.find("test todo_sphere_volume ... \x1b[33mignored, " +
                             std::string(awkward_reason) + "\x1b(B\x1b[m\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("test result: \x1b[32mok\x1b(B\x1b[m. 0 passed;"), std::string::npos);
}

// One combination of option, terminal and environment, with `colored` as the expected outcome. A
// null `term` means that TERM is unset.
struct ColorCase {
  const char* color;
  const char* term;
  bool terminal;
  std::vector<const char*> extra;
  bool colored;
  /// NO_COLOR's value; unset when null.
  const char* no_color = nullptr;
};

// Joins every input that tells the rows apart, because GoogleTest rejects duplicate names. "auto"
// with "xterm" on a terminal occurs four times, and only the extra argument or the NO_COLOR word
// separates those rows.
std::string color_case_name(const testing::TestParamInfo<ColorCase>& row) {
  const ColorCase& param = row.param;
  std::vector<const char*> words{param.color, param.term ? param.term : "no_term",
                                 param.terminal ? "tty" : "not_tty"};
  words.insert(words.end(), param.extra.begin(), param.extra.end());
  if (param.no_color != nullptr) {
    // Empty and non-empty values get different words because they lead to different results: ""
    // leaves automatic color on, "1" turns it off.
    words.push_back(*param.no_color == '\0' ? "NO_COLOR_empty" : "NO_COLOR_set");
  }
  return param_name(words);
}

class PrettyColorChoice : public testing::TestWithParam<ColorCase> {};

TEST_P(PrettyColorChoice, ColorsOnlyWhenAskedAndPossible) {
  const ColorCase& param = GetParam();
  // The "circle" filter selects one passing test, so a colored run has green results to find.
  std::vector<const char*> args{"--color", param.color, "circle"};
  args.insert(args.end(), param.extra.begin(), param.extra.end());
  harness::detail::Environment env = environment(param.term, param.terminal);
  if (param.no_color != nullptr) {
    env.no_color = param.no_color;
  }
  const Outcome outcome = run_harness(args, shapes_table(), env);
  // "\x1b[3" is the common start of the red, green and yellow codes, and the reset sequence does
  // not contain it. Comparing with `colored` checks both directions: color where expected, and
  // none elsewhere.
  EXPECT_EQ(outcome.out.find("\x1b[3") != std::string::npos, param.colored)
      << param.color << " TERM=" << (param.term ? param.term : "(unset)") << " tty "
      << param.terminal;
}

// "always" overrides a missing terminal and NO_COLOR, but not an unset or "dumb" TERM. "auto" also
// needs a terminal, captured output and no non-empty NO_COLOR.
INSTANTIATE_TEST_SUITE_P(Choice, PrettyColorChoice,
                         testing::Values(ColorCase{"always", "xterm", false, {}, true},
                                         ColorCase{"always", nullptr, true, {}, false},
                                         ColorCase{"always", "dumb", true, {}, false},
                                         ColorCase{"auto", "xterm", true, {}, true},
                                         ColorCase{"auto", "xterm", false, {}, false},
                                         ColorCase{"auto", "xterm", true, {"--nocapture"}, false},
                                         ColorCase{"never", "xterm", true, {}, false},
                                         // NO_COLOR turns the automatic choice off, not a
                                         // request for colour; an empty value is no request.
                                         ColorCase{"auto", "xterm", true, {}, false, "1"},
                                         ColorCase{"auto", "xterm", true, {}, true, ""},
                                         ColorCase{"always", "xterm", true, {}, true, "1"}),
                         color_case_name);

}  // namespace
}  // namespace harness_selftests
