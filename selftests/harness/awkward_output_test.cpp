// Machine-readable reports stay readable by real parsers whatever a test's failure text holds,
// and a test marked leaky keeps its verdict while the mark reaches stderr and the JSON event.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "fake_tests.hpp"
#include "harness/check.hpp"
#include "harness/test.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

using namespace std::string_view_literals;

// Texts that XML 1.0 or JSON cannot carry as they stand, or that look like markup.
constexpr std::array awkward_texts{
    "nul \0 soh \x01 bs \b vt \v ff \f esc \x1b us \x1f"sv,
    "tab \t lf \n cr \r del \x7f"sv,
    "c1 controls \xc2\x80 \xc2\x85 \xc2\x9f"sv,
    "noncharacters \xef\xbf\xbe \xef\xbf\xbf \xef\xb7\x90"sv,
    "replacement \xef\xbf\xbd bom \xef\xbb\xbf last \xf4\x8f\xbf\xbf"sv,
    "invalid \xff \xc3 \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf \xe2\x82"sv,
    "markup ]]> <!-- --> <x a=\"1\" b='2'> &amp; &#0; &#xFFFE;"sv,
    "json \\u0000 \\\" line separators \xe2\x80\xa8 \xe2\x80\xa9"sv,
};

// The index is a template argument, so each text gets its own function without parameters, which a
// table entry can hold in a constexpr array.
template <std::size_t I>
void fails_with_awkward_text() {
  // The view knows its length, so the string keeps what follows a NUL; built from a bare pointer,
  // the first text would end after "nul ".
  throw harness::TestFailure(std::string(awkward_texts[I]), harness::Location{"a.cpp", 1, 1});
}

// Expands the indices into one entry per text after two fixed entries, so eight texts give a table
// of ten.
template <std::size_t... I>
constexpr auto awkward_table(std::index_sequence<I...> /*indices*/) {
  // The first four bytes of each text are ASCII and differ from text to text ("nul ", "tab ", "c1
  // c"), so in those entries the awkward bytes come from the failure text alone.
  return std::array{
      harness::TestDescAndFn{{"awkward_name \x01\xef\xbf\xbe\xff", false, std::nullopt}, nullptr},
      harness::TestDescAndFn{{"awkward_reason", true, "reason \x02\xef\xbf\xbf <&> \xfe"sv},
                             nullptr},
      harness::TestDescAndFn{{awkward_texts[I].substr(0, 4), false, std::nullopt},
                             fails_with_awkward_text<I>}...};
}

// The sequence takes its length from awkward_texts, so a text added there gets its entry here
// without another change.
constexpr auto awkward_tests = awkward_table(std::make_index_sequence<awkward_texts.size()>());

TEST(AwkwardOutput, JunitIsWellFormedXml) {
  const Outcome outcome = run_harness({"--format", "junit", "--include-ignored"}, awkward_tests);
  ASSERT_EQ(outcome.exit_code, 101);
  // Without this, a report holding no failure at all would also be well formed and pass the next
  // check.
  ASSERT_NE(outcome.out.find(R"(<failure type="assert" message=")"), std::string::npos)
      << outcome.out;
  // The counter-check below takes text 3 because U+FFFE and U+FFFF are correctly encoded there and
  // yet are not XML 1.0 characters.
  EXPECT_EQ(status_of_tool_on("xmllint --noout", outcome.out), 0) << outcome.out;
  // The check is not vacuous: the unescaped document is refused.
  EXPECT_NE(
      status_of_tool_on("xmllint --noout", "<a b=\"" + std::string(awkward_texts[3]) + "\"/>"), 0);
}

TEST(AwkwardOutput, JsonIsOneValidObjectPerLine) {
  const Outcome outcome = run_harness({"--format", "json", "--include-ignored"}, awkward_tests);
  ASSERT_EQ(outcome.exit_code, 101);
  // Strict decoding raises on a byte such as 0xff, json.loads on a line that is not JSON, and the
  // assert on JSON that is no object; each ends Python with a non-zero status. The shell's single
  // quotes enclose the script, so it may use only double quotes itself.
  const std::string parse_each_line =
      "/usr/bin/python3 -c 'import json, sys\n"
      "for line in open(sys.argv[1], encoding=\"utf-8\", errors=\"strict\"):\n"
      "    assert isinstance(json.loads(line), dict)'";
  EXPECT_EQ(status_of_tool_on(parse_each_line, outcome.out), 0) << outcome.out;
  // A raw control character inside a JSON string must be refused, which shows that the script can
  // fail.
  EXPECT_NE(status_of_tool_on(parse_each_line, "{ \"a\": \"\x01\" }\n"), 0);
}

void leaks_and_passes() {
  harness::mark(leak_mark, "left a process that held its output");
}

// Both marks come before the check, because a failing check throws and nothing after it would run.
void leaks_and_fails() {
  harness::mark(leak_mark, "first");
  harness::mark(leak_mark, "second");
  FDI_CHECK(false, "failed on its own terms");
}

void passes() {}

constexpr std::array leaky_tests{
    harness::TestDescAndFn{{"a_leaks_and_passes", false, std::nullopt}, leaks_and_passes},
    harness::TestDescAndFn{{"b_leaks_and_fails", false, std::nullopt}, leaks_and_fails},
    harness::TestDescAndFn{{"c_passes", false, std::nullopt}, passes},
};

TEST(Leaky, KeepsTheVerdictAndPrintsALeakLineOnStderr) {
  // With one thread the tests follow one another, so the LEAK lines have a fixed order and stderr
  // can be compared whole.
  const Outcome outcome = run_harness({"--test-threads", "1"}, leaky_tests);
  // The status comes from b_leaks_and_fails; the mark on a_leaks_and_passes leaves its "ok" alone.
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_NE(outcome.out.find("test a_leaks_and_passes ... ok\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("test b_leaks_and_fails ... FAILED\n"), std::string::npos)
      << outcome.out;
  EXPECT_EQ(outcome.err,
            "LEAK a_leaks_and_passes: left a process that held its output\n"
            "LEAK b_leaks_and_fails: first\n"
            "LEAK b_leaks_and_fails: second\n");
}

TEST(Leaky, MarksTheJsonEventOnly) {
  const Outcome outcome = run_harness({"--format", "json", "--test-threads", "1"}, leaky_tests);
  EXPECT_NE(
      outcome.out.find(
          R"({ "type": "test", "name": "a_leaks_and_passes", "event": "ok", "leaky": true })"),
      std::string::npos)
      << outcome.out;
  // Two marks still give a single "leaky" key, placed after the failure text.
  EXPECT_NE(outcome.out.find(R"(failed on its own terms\n", "leaky": true })"), std::string::npos)
      << outcome.out;
  // The brace right after "ok" shows that an unmarked test has no "leaky" key, rather than a false
  // one.
  EXPECT_NE(outcome.out.find(R"({ "type": "test", "name": "c_passes", "event": "ok" })"),
            std::string::npos)
      << outcome.out;
  EXPECT_EQ(outcome.out.find("LEAK"), std::string::npos) << outcome.out;
}

}  // namespace
}  // namespace harness_selftests
