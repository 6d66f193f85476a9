// Tests of the report matcher: a matcher that accepts too much would let every case pass.
#include <string_view>

#include <gtest/gtest.h>

#include "report_match.hpp"

namespace scenarios_selftests {
namespace {

struct MatchCase {
  std::string_view report;
  std::string_view expected;
  bool found;
};

TEST(ReportContains, MatchesLiteralBytesAndEachPlaceholderOnlyWhereItFits) {
  const MatchCase cases[] = {
      // Literal bytes, control characters included, and the end of a message.
      {"a\nx got: \n", "\ngot: \n", false},
      {"a\ngot: \n", "\ngot: \n", true},
      {"a\ngot: x\n", "\ngot: \n", false},
      {"tab\there\r\x1b\n", "tab\there\r\x1b\n", true},
      {"tab here\n", "tab\there\n", false},
      // {agent}: <prefix>-<pid>-<clock>.
      {"in scan1-4242-1766196691123456789-sollo's", "in {agent}-sollo's", true},
      {"in ctxd2-1-2/", "in {agent}/", true},
      {"in scan1-4242-sollo's", "in {agent}-sollo's", false},
      {"in Scan1-4242-17-sollo's", "in {agent}-sollo's", false},
      {"in scan1--17-sollo's", "in {agent}-sollo's", false},
      // {home}: an absolute path ending in a test home's directory.
      {"at /tmp/file_drop_integration-AbC123/work/x", "at {home}/work/x", true},
      {"at /tmp/a.b/file_drop_integration-000000/.vrk", "at {home}/.vrk", true},
      {"at /tmp/file_drop_integration-AbC12/work/x", "at {home}/work/x", false},
      {"at /tmp/file_drop_integration-812-99031-AbC123/x", "at {home}/x", true},
      {"at /tmp/file_drop_integration-812-AbC123/x", "at {home}/x", false},
      {"at /tmp/file_drop_integration-812-99031-scan_emits_2-AbC123/x", "at {home}/x", true},
      {"at /tmp/file_drop_integration-812-99031-Scan-AbC123/x", "at {home}/x", false},
      {"at /tmp/other-AbC123/work/x", "at {home}/work/x", false},
      {"at /tmp/my dir/file_drop_integration-AbC123/work", "at {home}/work", false},
      {"at tmp/file_drop_integration-AbC123/work", "at {home}/work", false},
      {R"(["/tmp/file_drop_integration-AbC123/.vrk/sollos"])", R"(["{home}/.vrk/sollos"])", true},
      // {any}: any text within one line, also none.
      {"(written 2026-12-20T02:11:31.123Z)\n", "(written {any})\n", true},
      {"(written )\n", "(written {any})\n", true},
      {"(written 2026\n)\n", "(written {any})\n", false},
      {"x = [] and y\n", "x = {any} and y\n", true},
      // {skip}: any text, line ends included.
      {"stderr=a\n....\n....\n[cut]\n", "stderr=a\n{skip}\n[cut]\n", true},
      {"stderr=a\n....\n", "stderr=a\n{skip}\n[cut]\n", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(scenarios_selftests::report_contains(c.report, c.expected), c.found)
        << "report: " << c.report << "\nexpected: " << c.expected;
  }
}

TEST(ClosestMatch, PointsAtTheFirstByteThatNoPlaceInTheReportMatches) {
  struct ClosestCase {
    std::string_view report;
    std::string_view expected;
    std::size_t expected_at;
    std::size_t report_at;
  };
  const ClosestCase cases[] = {
      // One changed word: the first byte of it, at the place that matched furthest.
      {"x\ngot 2 bodies\ngot 3 bodies\n", "got 3 bodiez\n", 11, 26},
      {"got 3 bodies\n", "got 3 bodies\n", 13, 0},
      {"", "abc", 0, 0},
      {"zzz", "abc", 0, 0},
      // Past a placeholder, the count goes on in the expected text.
      {"in scan1-4242-17-solo's", "in {agent}-sollo's", 14, 20},
      {"at /tmp/file_drop_integration-AbC123/work/y", "at {home}/work/x", 15, 42},
      // A placeholder that does not fit stops the match where it stands.
      {"in Scan1-4242-17-sollo's", "in {agent}-sollo's", 3, 3},
  };
  for (const ClosestCase& c : cases) {
    const scenarios_selftests::Closest closest =
        scenarios_selftests::closest_match(c.report, c.expected);
    EXPECT_EQ(closest.expected_at, c.expected_at) << c.expected << " in " << c.report;
    EXPECT_EQ(closest.report_at, c.report_at) << c.expected << " in " << c.report;
  }
}

TEST(ClosestMatch, TheDescriptionQuotesBothSidesFromThere) {
  EXPECT_EQ(scenarios_selftests::describe_difference("x\ngot 3 bodies\n", "got 3 bodiez\n"),
            "first difference at byte 11 of the expected text, byte 13 of the report\n"
            "  expected up to there: \"got 3 bodie\"\n"
            "  expected from there:  \"z\\n\"\n"
            "  report from there:    \"s\\n\"\n");
}

}  // namespace
}  // namespace scenarios_selftests
