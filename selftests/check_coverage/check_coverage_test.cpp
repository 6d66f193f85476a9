// Every check of every live test must be the first to fail in some case of the table, so that a
// check added to the suite later cannot stay unproven. The checks are read from the suite's own
// source.
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "coverage_gaps.hpp"
#include "scenario_cases.hpp"
#include "suite_checks.hpp"

namespace check_coverage_selftests {
namespace {

using check_coverage_selftests::live_test_checks;
using check_coverage_selftests::Pattern;
using check_coverage_selftests::SuiteCheck;
using check_coverage_selftests::unproven_checks;
using scenarios_selftests::Case;

std::string read_source() {
  std::ifstream in(FDI_SUITE_SOURCE, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string lines(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    joined += text + "\n";
  }
  return joined;
}

std::vector<std::string> shown(const std::vector<SuiteCheck>& checks) {
  std::vector<std::string> found;
  for (const SuiteCheck& check : checks) {
    found.push_back(check.test + ": " + check.failure.shown() +
                    (check.message_has_text ? "" : " (no text)"));
  }
  return found;
}

TEST(CheckCoverage, EveryCheckOfEveryLiveTestIsFirstToFailInSomeCase) {
  const std::string source = read_source();
  ASSERT_FALSE(source.empty()) << "cannot read " << FDI_SUITE_SOURCE;
  const std::vector<SuiteCheck> checks = live_test_checks(source);

  // Guards against a reading that finds nothing and so proves nothing: six live tests, each with
  // checks of its own.
  std::set<std::string> tests;
  for (const SuiteCheck& check : checks) {
    tests.insert(check.test);
  }
  EXPECT_EQ(tests.size(), 6U) << lines(shown(checks));

  const std::vector<std::string> gaps =
      unproven_checks(checks, scenarios_selftests::scenario_cases());
  EXPECT_TRUE(gaps.empty()) << lines(gaps);
}

struct ReadCase {
  std::string_view what;
  std::string_view source;
  std::vector<std::string> expected;  // "test: failure", holes as {}
};

// Small sources in the suite's shape: the registry names the live tests, whose bodies hold the
// checks.
TEST(LiveTestChecks, ReadsFailuresAsTheReportShowsThem) {
  const ReadCase cases[] = {
      {"each kind of check, in source order; adjacent literals are one message",
       R"src(
void a() {
  check_eq(code, zero, "exit 0; got code={} stderr={}", debug(code), err);
  check(ok, "first part "
            "second part {} end", x);
  check_condition(found, R"x(out.contains("y{}"))x");
}
const auto registry = {live("a")};
)src",
       {"a: assertion `left == right` failed: exit 0; got code={} stderr={}\n  left: {}\n right: "
        "{}",
        "a: first part second part {} end", R"(a: assertion failed: out.contains("y{}"))"}},
      {"marks filled by literals (automatic, numbered, with a spec), escapes, braces, comments",
       R"src(
void a() {
  // check(no, "in a comment");
  check(ok, "say \"{}\"\t{{x}} then {}", "hi", value);
  check(ok, "{1}:{0}:{1:>4}:{name}", "zero", "one");
  check(ok, "{{ not a check( }}");
}
const auto registry = {live("a")};
)src",
       {"a: say \"hi\"\t{x} then {}", "a: one:zero:{}:{}", "a: { not a check( }"}},
      {"a message of values only has no text of its own, even after the equality prefix",
       R"src(
void a() {
  check(ok, "{}", inbox);
  check(ok, "{}{}", "", more);
  check_eq(x, y, "{}", why);
}
const auto registry = {live("a")};
)src",
       {"a: {} (no text)", "a: {} (no text)",
        "a: assertion `left == right` failed: {}\n  left: {}\n right: {} (no text)"}},
      {"a helper's message filled from its call site; other functions and ignored tests skipped",
       R"src(
namespace n {
namespace {
void check_cut(std::size_t dropped, std::string_view stream) {
  check(dropped == 0, "{} was cut ({} bytes)", stream, dropped);
}
}  // namespace
void helper_only() { check(false, "not a live test"); }
void b() noexcept {
  const std::array<int, 2> unused{{1, 2}};
  check_cut(run.err_dropped, "stderr");
  check_cut(run.out_dropped, "stdout");
}
void ignored_one() {}
const auto registry = {live("b"), ignored("ignored_one", "why")};
}  // namespace n
)src",
       {"b: stderr was cut ({} bytes)", "b: stdout was cut ({} bytes)"}},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(shown(live_test_checks(c.source)), c.expected) << c.what;
  }
}

TEST(LiveTestChecks, FailsRatherThanSkipWhatItCannotRead) {
  const std::string_view sources[] = {
      "void a() { check(ok, message); }\nconst auto r = {live(\"a\")};\n",
      "void a() {}\nconst auto r = {live(\"a\"), live(\"missing\")};\n",
      "void a() { check(ok, \"unterminated); }\n",
      "void a() { check(ok, \"unclosed {\", x); }\nconst auto r = {live(\"a\")};\n",
  };
  for (const std::string_view source : sources) {
    EXPECT_THROW(live_test_checks(source), std::runtime_error) << source;
  }
}

TEST(Pattern, MatchesTheWholeTextWithAnythingInEachHole) {
  struct MatchCase {
    std::vector<std::string> pieces;
    std::string_view text;
    bool matches;
  };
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
constexpr std::string_view body_count_source = R"src(
void a() {
  check(ok, "expected an event; got {} bodies: {}", n, debug(bodies));
  check(bodies.size() < 2, "{} holds more than one body", inbox);
}
const auto registry = {live("a")};
)src";

// A check whose failure is one of the failures of another check of the test.
constexpr std::string_view wide_and_narrow_source = R"src(
void a() {
  check(ok, "missing {}", what);
  check(ok, "missing header");
}
const auto registry = {live("a")};
)src";

struct GapCase {
  std::string_view what;
  std::string_view source;
  std::vector<Case> cases;
  /// How each reported gap begins, in order.
  std::vector<std::string_view> gaps;
};

TEST(UnprovenChecks, NamesEachCheckThatNoCaseTellsApart) {
  const GapCase cases[] = {
      {"a message that begins with a value is not proven by another check's failure",
       body_count_source,
       {{"event", "m", "a", "expected an event; got 0 bodies: []"}},
       {"a line 4: no case fails first at this check"}},
      {"it is proven by its own failure, values in place of the holes",
       body_count_source,
       {{"event", "m", "a", "expected an event; got 0 bodies: []"},
        {"two", "m", "a", "{agent}-sollo holds more than one body"}},
       {}},
      {"a case of another test, a passing case and a failure with text after the message prove "
       "nothing",
       body_count_source,
       {{"event", "m", "a", "expected an event; got 0 bodies: []"},
        {"other", "m", "b", "x holds more than one body"},
        {"passes", "m", "a", ""},
        {"longer", "m", "a", "x holds more than one body or none"}},
       {"a line 4: no case fails first at this check"}},
      {"a message of values only is never proven",
       R"src(
void a() { check(ok, "{}", inbox); }
const auto registry = {live("a")};
)src",
       {{"any", "m", "a", "x"}},
       {"a line 2: the message holds no literal text"}},
      {"a case that matches two checks proves neither of them",
       wide_and_narrow_source,
       {{"header", "m", "a", "missing header"}},
       {"a line 3: every case whose failure matches it also matches a line 4",
        "a line 4: every case whose failure matches it also matches a line 3"}},
      {"a case that only the wider check matches proves it, and the narrower one stays apart",
       wide_and_narrow_source,
       {{"header", "m", "a", "missing header"}, {"body", "m", "a", "missing body"}},
       {"a line 4: every case whose failure matches it also matches a line 3"}},
      {"an equality failure needs its left and right lines",
       R"src(
void a() { check_eq(code, zero, "exit 0; got {}", debug(code)); }
const auto registry = {live("a")};
)src",
       {{"no_lines", "m", "a", "assertion `left == right` failed: exit 0; got None"}},
       {"a line 2: no case fails first at this check"}},
  };
  for (const GapCase& c : cases) {
    const std::vector<std::string> gaps = unproven_checks(live_test_checks(c.source), c.cases);
    ASSERT_EQ(gaps.size(), c.gaps.size()) << c.what << "\n" << lines(gaps);
    for (std::size_t at = 0; at < gaps.size(); ++at) {
      EXPECT_TRUE(gaps[at].starts_with(c.gaps[at])) << c.what << "\n" << gaps[at];
    }
  }
}

}  // namespace
}  // namespace check_coverage_selftests
