// Every check of every live test must be the first to fail in some case of the table, so that a
// check added to the suite later cannot stay unproven. The checks are those the live tests make
// when run here against the scripted zandle's correct plan, and every check call written in the
// suite's source must be among them.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "check_calls.hpp"
#include "coverage_gaps.hpp"
#include "file_drop_fixtures.hpp"
#include "harness/check.hpp"
#include "harness/debug.hpp"
#include "scenario_cases.hpp"
#include "suite_checks.hpp"

namespace check_coverage_selftests {
namespace {

namespace fs = std::filesystem;
using harness::debug;
using scenarios_selftests::Case;

// Reads in binary, so line ends reach the scan as they are stored. A file that cannot be opened
// gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string lines(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    joined += text + "\n";
  }
  return joined;
}

// Gives each check as "test: failure" with holes as {}, adding " (no text)" when the message has
// no words of its own. Order and duplicates are kept, because the reading tests compare whole
// lists.
std::vector<std::string> shown(const std::vector<SuiteCheck>& checks) {
  std::vector<std::string> found;
  for (const SuiteCheck& check : checks) {
    found.push_back(check.test + ": " + check.failure.shown() +
                    (check.message_has_text ? "" : " (no text)"));
  }
  return found;
}

// The suite's source files, each that holds a check call with the calls it holds.
struct WrittenCalls {
  fs::path file;
  std::vector<CheckCall> calls;
};

// The order of files is whatever the directory iteration gives, so gaps of different files may be
// listed in another order elsewhere. A directory that cannot be opened throws, which fails the
// calling test.
std::vector<WrittenCalls> suite_check_calls() {
  std::vector<WrittenCalls> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(FDI_SUITE_SOURCES)) {
    const fs::path& path = entry.path();
    if (entry.is_regular_file() && (path.extension() == ".cpp" || path.extension() == ".hpp")) {
      // check_calls throws on a source it cannot scan to its end, so such a file fails the test
      // instead of dropping out of the list.
      std::vector<CheckCall> calls = check_calls(read_file(path));
      if (!calls.empty()) {
        found.push_back({path, std::move(calls)});
      }
    }
  }
  return found;
}

TEST(CheckCoverage, EveryCheckOfEveryLiveTestIsFirstToFailInSomeCase) {
  // Both searches for gaps below work from this one list. The indices inside a Gap point into it,
  // so it must stay unchanged until the gaps are described.
  const std::vector<SuiteCheck> checks = live_test_checks(file_drop::registry);

  // Guards against a reading that finds nothing and so proves nothing: each live test makes
  // checks of its own.
  for (const harness::TestDescAndFn& test : file_drop::registry) {
    // An ignored test is excused because its body is not run and so yields no checks.
    EXPECT_TRUE(test.desc.ignore ||
                std::any_of(checks.begin(), checks.end(),
                            [&test](const SuiteCheck& c) { return c.test == test.desc.name; }))
        << test.desc.name << " makes no check:\n"
        << lines(shown(checks));
  }

  std::vector<std::string> gaps;
  for (const Gap& gap : unproven_checks(checks, scenarios_selftests::scenario_cases())) {
    gaps.push_back(describe(gap, checks));
  }
  // A check that the live tests do not make against a correct CLI (one under a condition, or in
  // a helper that no live test calls) is missing above: its call is found in the source here.
  const std::vector<WrittenCalls> written = suite_check_calls();
  // A wrong source directory would leave the loop below with nothing to examine, and it would then
  // pass without having compared a single call.
  EXPECT_FALSE(written.empty()) << "no check call found under " << FDI_SUITE_SOURCES;
  for (const WrittenCalls& file : written) {
    for (const CheckCall& call : unmade_calls(file.file, file.calls, checks, FDI_PROJECT_ROOT)) {
      gaps.push_back(file.file.string() + ":" + std::to_string(call.first_line) +
                     ": a check call that no live test makes when the CLI behaves, so no case "
                     "can be shown to fail first at it");
    }
  }
  // Gaps from both searches are gathered first and asserted once, so a single run lists them all.
  EXPECT_TRUE(gaps.empty()) << lines(gaps);
}

// ---- Fixtures: small tables of tests in the suite's shape, run through the harness. --------

harness::TestDescAndFn live(std::string_view name, harness::TestFn fn) {
  // The second field is the ignore flag: false makes the test live. The empty optional sits where
  // an ignored test gives its reason, as "why" does for ignored_one below.
  return {{name, false, std::nullopt, {}, {}}, fn};
}

// Makes one check of each form, since failure_pattern builds each differently: equality gains an
// opening and the left and right lines, a condition gains only an opening, and a message stays as
// it is.
void each_kind() {
  const std::optional<int> code = 0;
  FDI_CHECK_EQ(code, std::optional<int>(0), "exit 0; got code={} stderr={}", debug(code),
               std::string("err"));
  const int value = 3;
  FDI_CHECK(value == 3,
            "first part "
            "second part {} end",
            value);
  // A condition's text is taken literally, so the {} here belongs to the fixed text and is not a
  // hole, though shown() prints both alike.
  FDI_CHECK_CONDITION(value > 0, R"x(out.contains("y{}"))x");
}

void marks() {
  const int value = 1;
  // The literal "hi" fills the first mark, the doubled braces become {x}, and the variable leaves
  // a hole at the end.
  FDI_CHECK(true, "say \"{}\"\t{{x}} then {}", "hi", value);
  // Numbered marks pick their value by index, giving "one:zero:" and then a hole: a mark with a
  // width is left open even when its value is a literal, because the padded text would differ from
  // it.
  FDI_CHECK(true, "{1}:{0}:{1:>4}", "zero", "one");
  FDI_CHECK(true, "{{ not a check( }}");
}

void values_only() {
  const std::string inbox = "x-sollo";
  FDI_CHECK(true, "{}", inbox);
  // The empty literal fills the first mark with nothing and the variable opens a hole, so both
  // pieces are empty and the message counts as having no text.
  FDI_CHECK(true, "{}{}", "", inbox);
  // Whether there is text is judged on the message before the equality opening is added, so that
  // fixed opening does not count as words of this check.
  FDI_CHECK_EQ(1, 1, "{}", inbox);
}

// A FixedText parameter carries the caller's literal into the pattern, while the plain number
// stays a hole: "stderr" gives "stderr was cut ({} bytes)".
void check_cut(std::size_t dropped, harness::FixedText stream) {
  FDI_CHECK(dropped == 0, "{} was cut ({} bytes)", stream, dropped);
}
// A string_view parameter does not carry its words into the pattern, so even a call with a literal
// reads as "{} is missing".
void check_named(std::string_view name) {
  FDI_CHECK(!name.empty(), "{} is missing", name);
}
void check_twice(harness::FixedText what) {
  check_cut(0, what);
  FDI_CHECK(true, "then {} again", what);
}

// Makes seven checks in all: one for each of the first three calls, two through check_twice, and
// two rounds of the loop. The two rounds give equal entries, which are not merged.
void helpers() {
  check_cut(0, "stderr");
  check_cut(0, "stdout");
  check_named("x");
  check_twice("stdin");
  for (int round = 0; round < 2; ++round) {
    FDI_CHECK(true, "round {}", round);
  }
}

void ignored_one() {
  FDI_CHECK(true, "never made");
}

struct ReadCase {
  std::string_view what;
  std::vector<harness::TestDescAndFn> tests;
  std::vector<std::string> expected;  // "test: failure", holes as {}
};

TEST(LiveTestChecks, ReadsFailuresAsTheReportShowsThem) {
  const ReadCase cases[] = {
      {"each kind of check, in the order made; adjacent literals are one message",
       {live("a", each_kind)},
       {"a: assertion `left == right` failed: exit 0; got code={} stderr={}\n  left: {}\n right: "
        "{}",
        "a: first part second part {} end", R"(a: assertion failed: out.contains("y{}"))"}},
      {"marks filled by literals (automatic, numbered, with a width), escapes, braces",
       {live("a", marks)},
       {"a: say \"hi\"\t{x} then {}", "a: one:zero:{}", "a: { not a check( }"}},
      {"a message of values only has no text of its own, even after the equality prefix",
       {live("a", values_only)},
       {"a: {} (no text)", "a: {} (no text)",
        "a: assertion `left == right` failed: {}\n  left: {}\n right: {} (no text)"}},
      {"a helper's check once per call, filled with the caller's fixed words (through a second "
       "helper too) but not with plain values; a loop's check once per round; ignored tests "
       "skipped",
       {live("b", helpers), {{"ignored_one", true, "why", {}, {}}, ignored_one}},
       {"b: stderr was cut ({} bytes)", "b: stdout was cut ({} bytes)", "b: {} is missing",
        "b: stdin was cut ({} bytes)", "b: then stdin again", "b: round {}", "b: round {}"}},
  };
  for (const ReadCase& c : cases) {
    // The lists are compared whole, so a missing, extra or reordered check fails the case.
    EXPECT_EQ(shown(live_test_checks(c.tests)), c.expected) << c.what;
  }
}

// A list cut short at the second check would silently lack the third, so live_test_checks must
// throw here and not return what it has gathered.
void fails_midway() {
  FDI_CHECK(true, "made");
  FDI_CHECK(false, "fails here");
  FDI_CHECK(true, "never made");
}

void throws_midway() {
  throw std::runtime_error("not a check");
}

TEST(LiveTestChecks, FailsRatherThanSkipWhatItCannotRead) {
  const harness::TestFn bodies[] = {fails_midway, throws_midway};
  for (const harness::TestFn body : bodies) {
    EXPECT_THROW(live_test_checks(std::vector{live("a", body)}), std::runtime_error);
  }
}

TEST(Pattern, MatchesTheWholeTextWithAnythingInEachHole) {
  struct MatchCase {
    std::vector<std::string> pieces;
    std::string_view text;
    bool matches;
  };
  // In "aba" the ends "ab" and "ba" need four characters and the text has three, so the length
  // test refuses it. For "abb" the ends "a" and "b" are taken off first, and the inner "b" is
  // found in the "b" left between them; for "ab" nothing is left between them, so the inner piece
  // has no place.
  const MatchCase cases[] = {
      {{"exact"}, "exact", true},
      {{"exact"}, "exact and more", false},
      {{"", " holds more"}, "x-sollo holds more", true},
      {{"", " holds more"}, "x-sollo holds more than that", false},
      {{"got ", ""}, "got ", true},
      {{"got ", ""}, "got 3\nlines", true},
      {{"ab", "ba"}, "aba", false},  // the ends must not overlap
      {{"a", "b", "b"}, "abb", true},
      {{"a", "b", "b"}, "ab", false},
      {{"a=", " b=", ""}, "a= b= b=x", true},  // an inner piece at its first place
      {{"", "", ""}, "", true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(Pattern{c.pieces}.matches(c.text), c.matches)
        << Pattern{c.pieces}.shown() << " against " << c.text;
  }
}

// The reviewer's fault: a check whose message begins with a value proved by any failing case.
void body_count() {
  const std::size_t count = 0;
  const std::string inbox = "x-sollo";
  // The literal "[]" becomes part of the pattern and count stays a hole, so "expected an event;
  // got 0 bodies: []" matches this check but not the next.
  FDI_CHECK(true, "expected an event; got {} bodies: {}", count, "[]");
  FDI_CHECK(true, "{} holds more than one body", inbox);
}

void one_of_values() {
  const std::string inbox = "x-sollo";
  FDI_CHECK(true, "{}", inbox);
}

// A check whose failure is one of the failures of another check of the test.
void wide_and_narrow() {
  // As a plain variable, what leaves a hole, so the first check's pattern "missing {}" also
  // matches "missing header", the whole failure of the second check.
  const std::string what = "body";
  FDI_CHECK(true, "missing {}", what);
  FDI_CHECK(true, "missing header");
}

// The pattern goes on past the message with the left and right lines as fixed pieces, so an
// expected failure that stops after the message cannot match it.
void equality_only() {
  const std::optional<int> code = 0;
  FDI_CHECK_EQ(code, std::optional<int>(0), "exit 0; got {}", debug(code));
}

// A helper called from two places with its words as plain values.
void plain_words() {
  // Both calls yield the same pattern, "{} is missing", so any failure that matches one matches
  // the other and neither can be proven.
  check_named("stderr");
  check_named("stdout");
}

struct GapCase {
  std::string_view what;
  harness::TestFn body;
  std::vector<Case> cases;
  std::vector<Gap> gaps;
};

TEST(UnprovenChecks, NamesEachCheckThatNoCaseTellsApart) {
  using Why = Gap::Why;
  // Each Gap starts with the check's place in the body, counted from 0, and a third number is the
  // rival's place. For wide_and_narrow, "missing header" matches checks 0 and 1 and proves
  // neither; adding "missing body", which only check 0 matches, proves that one and leaves check 1
  // with rival 0.
  const GapCase cases[] = {
      {"a message that begins with a value is not proven by another check's failure",
       body_count,
       {{"event", "m", "a", "expected an event; got 0 bodies: []"}},
       {{1, Why::no_case}}},
      {"it is proven by its own failure, values in place of the holes",
       body_count,
       {{"event", "m", "a", "expected an event; got 0 bodies: []"},
        {"two", "m", "a", "{agent}-sollo holds more than one body"}},
       {}},
      {"a case of another test, a passing case and a failure with text after the message prove "
       "nothing",
       body_count,
       {{"event", "m", "a", "expected an event; got 0 bodies: []"},
        {"other", "m", "b", "x holds more than one body"},
        {"passes", "m", "a", ""},
        {"longer", "m", "a", "x holds more than one body or none"}},
       {{1, Why::no_case}}},
      {"a message of values only is never proven",
       one_of_values,
       {{"any", "m", "a", "x"}},
       {{0, Why::no_text}}},
      {"a case that matches two checks proves neither of them",
       wide_and_narrow,
       {{"header", "m", "a", "missing header"}},
       {{0, Why::not_told_apart, 1}, {1, Why::not_told_apart, 0}}},
      {"a case that only the wider check matches proves it, and the narrower one stays apart",
       wide_and_narrow,
       {{"header", "m", "a", "missing header"}, {"body", "m", "a", "missing body"}},
       {{1, Why::not_told_apart, 0}}},
      {"an equality failure needs its left and right lines",
       equality_only,
       {{"no_lines", "m", "a", "assertion `left == right` failed: exit 0; got None"}},
       {{0, Why::no_case}}},
      {"a helper's two calls whose words are plain values are never told apart",
       plain_words,
       {{"err", "m", "a", "stderr is missing"}, {"out", "m", "a", "stdout is missing"}},
       {{0, Why::not_told_apart, 1}, {1, Why::not_told_apart, 0}}},
  };
  for (const GapCase& c : cases) {
    // The body must run under the name "a", because a case counts only for checks of the test it
    // names; the case naming "b" above relies on this.
    const std::vector<SuiteCheck> checks = live_test_checks(std::vector{live("a", c.body)});
    const std::vector<Gap> gaps = unproven_checks(checks, c.cases);
    std::vector<std::string> described;
    for (const Gap& gap : gaps) {
      described.push_back(describe(gap, checks));
    }
    // The descriptions serve only the failure message; the comparison is between the gaps
    // themselves.
    EXPECT_EQ(gaps, c.gaps) << c.what << "\n" << lines(described);
  }
}

struct CallsCase {
  std::string_view what;
  std::string_view source;
  std::vector<CheckCall> calls;
};

TEST(CheckCalls, FindsEachCallWrittenInTheSource) {
  const CallsCase cases[] = {
      {"each name, a call over lines; members, longer names and the old function names are no "
       "calls",
       "FDI_CHECK(a, \"x\");\nFDI_CHECK_EQ(a, b,\n    \"y\");\nout.FDI_CHECK(x); p->FDI_CHECK(y);\n"
       "FDI_CHECK_CONDITIONAL(z); check(w);\nFDI_CHECK_CONDITION (c, \"t\");\n",
       {{1, 1}, {2, 3}, {6, 6}}},
      {"nothing in comments or literals; digit separators are no quotes",
       "// FDI_CHECK(a)\n/* FDI_CHECK(b)\n */ s = \"FDI_CHECK(\\\"c)\"; r = R\"x(FDI_CHECK(d) )\" "
       ")x\";\n"
       "u = u8R\"(FDI_CHECK(e))\"; c = '('; q = '\\''; n = 1'000'000;\nFDI_CHECK(ok, \")\");\n",
       {{5, 5}}},
      {"a call in another call's arguments, each to its own closing parenthesis",
       "FDI_CHECK(std::ranges::all_of(b, [](int x) {\n  FDI_CHECK(x > 0, \"inner\");\n  return "
       "true;\n}),\n      \"outer\");\n",
       {{1, 5}, {2, 2}}},
  };
  for (const CallsCase& c : cases) {
    EXPECT_EQ(check_calls(c.source), c.calls) << c.what;
  }
}

TEST(CheckCalls, FailsRatherThanSkipWhatItCannotRead) {
  // Each source ends the scan in a different way: no end of the comment, a newline inside a plain
  // string, no closing delimiter of the raw string, and a call still open at the end of the text.
  const std::string_view sources[] = {
      "/* open comment\nFDI_CHECK(a, \"b\");\n",
      "s = \"open string;\nFDI_CHECK(a, \"b\");\n",
      "r = R\"x(open raw string\nFDI_CHECK(a, \"b\");\n",
      "FDI_CHECK(a, \"b\";\n",
  };
  for (const std::string_view source : sources) {
    EXPECT_THROW(check_calls(source), std::runtime_error) << source;
  }
}

// A check that the passing run never makes, under a condition it does not take.
constexpr unsigned conditional_first_line = __LINE__;
void conditional() {
  // __FILE__ is never empty, so wrong is false and the second check below is written in the source
  // but not made.
  const bool wrong = std::string_view(__FILE__).empty();
  FDI_CHECK(!wrong, "made every time");
  if (wrong) {
    FDI_CHECK(false, "made only when something is wrong");
  }
}
// Together with the constant above the function, this fences off its lines. Only conditional() may
// stand between the two, or the count of two calls in the test below no longer holds.
constexpr unsigned conditional_last_line = __LINE__;

TEST(UnmadeCalls, FindsTheCallsThatThePassingRunNeverMakes) {
  const std::vector<SuiteCheck> checks = live_test_checks(std::vector{live("a", conditional)});
  // Stops the test here if the count is off, since checks[0] is read next.
  ASSERT_EQ(checks.size(), 1U);
  // The build names files from the project's root, or as they were given to the compiler.
  const fs::path file = fs::path(FDI_PROJECT_ROOT) / checks[0].file;
  std::vector<CheckCall> calls;
  for (const CheckCall& call : check_calls(read_file(file))) {
    // The scan covers this whole file, so the calls of the other fixtures are dropped by their
    // lines.
    if (call.first_line > conditional_first_line && call.last_line < conditional_last_line) {
      calls.push_back(call);
    }
  }
  ASSERT_EQ(calls.size(), 2U);
  // The first call was made and is left out; the second, under the condition, is the one reported.
  EXPECT_EQ(unmade_calls(file, calls, checks, FDI_PROJECT_ROOT), std::vector{calls[1]});
  // The same lines in another file do not count as made, so both calls come back: a call is
  // matched by its file as well as its lines.
  EXPECT_EQ(unmade_calls(file.parent_path() / "other.cpp", calls, checks, FDI_PROJECT_ROOT), calls);
}

}  // namespace
}  // namespace check_coverage_selftests
