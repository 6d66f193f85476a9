// Every check of every live test must be the first to fail in some case of the table, so that a
// check added to the suite later cannot stay unproven. The checks are read from the suite's own
// source.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scenario_cases.hpp"
#include "suite_checks.hpp"

namespace {

using coverage::live_test_checks;
using coverage::SuiteCheck;

std::string read_source() {
  std::ifstream in(FDI_SUITE_SOURCE, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> prefixes(const std::vector<SuiteCheck>& checks) {
  std::vector<std::string> found;
  for (const SuiteCheck& check : checks) {
    found.push_back(check.test + ": " + check.prefix);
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
  EXPECT_EQ(tests.size(), 6U) << ::testing::PrintToString(prefixes(checks));

  for (const SuiteCheck& check : checks) {
    const auto cases = scenarios::scenario_cases();
    const bool proven = std::any_of(cases.begin(), cases.end(), [&check](const auto& c) {
      return c.test == check.test && !c.failure.empty() && c.failure.starts_with(check.prefix);
    });
    EXPECT_TRUE(proven) << "no case fails " << check.test << " first at the check of line "
                        << check.line << ", whose failure begins:\n"
                        << check.prefix;
  }
}

struct ReadCase {
  std::string_view what;
  std::string_view source;
  std::vector<std::string> expected;  // "test: prefix"
};

// Small sources in the suite's shape: the registry names the live tests, whose bodies hold the
// checks.
TEST(LiveTestChecks, ReadsMessagesAsTheReportBeginsThem) {
  const ReadCase cases[] = {
      {"each kind of check, in source order; adjacent literals are one message",
       R"src(
void a() {
  check_eq(code, zero, "exit 0; got code={} stderr={}", debug(code), err);
  check(ok, "first part "
            "second part {} end", x);
  check_condition(found, R"x(out.contains("y"))x");
}
const auto registry = {live("a")};
)src",
       {"a: assertion `left == right` failed: exit 0; got code=", "a: first part second part ",
        R"(a: assertion failed: out.contains("y"))"}},
      {"placeholders filled by literals, escapes, braces and comments",
       R"src(
void a() {
  // check(no, "in a comment");
  check(ok, "say \"{}\"\t{{x}} then {}", "hi", value);
  check(ok, "{{ not a check( }}");
}
const auto registry = {live("a")};
)src",
       {"a: say \"hi\"\t{x} then ", "a: { not a check( }"}},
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
       {"b: stderr was cut (", "b: stdout was cut ("}},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(prefixes(live_test_checks(c.source)), c.expected) << c.what;
  }
}

TEST(LiveTestChecks, FailsRatherThanSkipWhatItCannotRead) {
  const std::string_view sources[] = {
      "void a() { check(ok, message); }\nconst auto r = {live(\"a\")};\n",
      "void a() {}\nconst auto r = {live(\"a\"), live(\"missing\")};\n",
      "void a() { check(ok, \"unterminated); }\n",
  };
  for (const std::string_view source : sources) {
    EXPECT_THROW(live_test_checks(source), std::runtime_error) << source;
  }
}

}  // namespace
