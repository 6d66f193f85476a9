// The JSON and JUnit formats and the run properties they carry.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_tests.hpp"
#include "formatters/junit.hpp"
#include "formatters/junit_document.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

// Runs the harness with JSON or JUnit output over the small tables and compares whole documents or
// fragments literally, so that field order, spacing and escaping are all held fixed. What varies
// between runs is masked first: times here, and the time, timestamp and hostname attributes in
// normalise_junit. Most tests go through run_harness, while the interrupt test calls a
// JunitFormatter's events itself, in the order a run would. The rest check the failure headline,
// where run properties appear, and the -Z option.
std::string normalise_times(const std::string& text) {
  return mask_numbers(mask_numbers(text, "\"exec_time\": ", ""), "time=\"", "");
}

TEST(JsonFormat, OneObjectPerEventInRunOrder) {
  // One thread keeps each test's started and result lines together and in name order. With more,
  // a_fails_late would still be in its 400 ms wait while later tests reported.
  const Outcome outcome = run_harness({"--format", "json", "--test-threads", "1"}, mixed_table());
  EXPECT_EQ(outcome.exit_code, 101);
  // In the raw string \n is a backslash and an n, the JSON escape inside a value, while the real
  // line breaks separate the events. An ignored test gets a started event too.
  EXPECT_EQ(normalise_times(outcome.out),
            R"({ "type": "suite", "event": "started", "test_count": 5 }
{ "type": "test", "event": "started", "name": "a_fails_late" }
{ "type": "test", "name": "a_fails_late", "event": "failed", "stdout": "\nthread 'a_fails_late' panicked at tests/multi_fail.cpp:11:5:\na failed\n" }
{ "type": "test", "event": "started", "name": "b_fails_early" }
{ "type": "test", "name": "b_fails_early", "event": "failed", "stdout": "\nthread 'b_fails_early' panicked:\nb failed\n" }
{ "type": "test", "event": "started", "name": "c_passes" }
{ "type": "test", "name": "c_passes", "event": "ok" }
{ "type": "test", "event": "started", "name": "d_ignored_without_reason" }
{ "type": "test", "name": "d_ignored_without_reason", "event": "ignored" }
{ "type": "test", "event": "started", "name": "e_throws_int" }
{ "type": "test", "name": "e_throws_int", "event": "failed", "stdout": "\nthread 'e_throws_int' panicked:\nunknown exception\n" }
{ "type": "suite", "event": "failed", "passed": 1, "failed": 3, "ignored": 1, "measured": 0, "filtered_out": 0, "exec_time": T }
)");
  EXPECT_EQ(outcome.err, "");
}

TEST(JsonFormat, IgnoredWithReasonAndUnstableOptionsAccepted) {
  // An ignored test does not fail a run, so the exit code is 0 and the suite event is "ok"
  // although nothing passed.
  const Outcome outcome = run_harness(
      {"-Z", "unstable-options", "--format=json", "--exact", "todo_sphere_volume"}, shapes_table());
  EXPECT_EQ(outcome.exit_code, 0);
  // The reason is escaped for JSON only: quotes, backslashes and the tab get a backslash form,
  // while angle brackets, the ampersand and the characters beyond ASCII stand as they are.
  EXPECT_EQ(normalise_times(outcome.out),
            R"({ "type": "suite", "event": "started", "test_count": 1 }
{ "type": "test", "event": "started", "name": "todo_sphere_volume" }
{ "type": "test", "name": "todo_sphere_volume", "event": "ignored", "message": "waits for a \"sphere\" <fixture> & its 'radius' rules: {} {0} %s \\n and \\ stay as written,\tafter a tab; café, naïve, 球体 ✓ 🌐, and words enough to run past the width of any terminal's line" }
{ "type": "suite", "event": "ok", "passed": 0, "failed": 0, "ignored": 1, "measured": 0, "filtered_out": 9, "exec_time": T }
)");
}

TEST(JsonFormat, ListingCarriesTheIgnoreFlagReasonAndSourcePosition) {
  // The two filters pick one live test without a source position and one ignored test with both a
  // position and a reason. The missing position is written as an empty path and zeros, so that
  // every object has the same fields. Nothing here is timed, so the output is compared unmasked.
  const Outcome outcome =
      run_harness({"--format", "json", "--list", "sphere", "circle"}, shapes_table());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, R"({ "type": "suite", "event": "discovery" }
{ "type": "test", "event": "discovered", "name": "circle_area", "ignore": false, "ignore_message": "", "source_path": "", "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0 }
{ "type": "test", "event": "discovered", "name": "todo_sphere_volume", "ignore": true, "ignore_message": "waits for a \"sphere\" <fixture> & its 'radius' rules: {} {0} %s \\n and \\ stay as written,\tafter a tab; café, naïve, 球体 ✓ 🌐, and words enough to run past the width of any terminal's line", "source_path": "tests/shapes.cpp", "start_line": 42, "start_col": 6, "end_line": 42, "end_col": 24 }
{ "type": "suite", "event": "completed", "tests": 2, "benchmarks": 0, "total": 2, "ignored": 1 }
)");
}

// The run-variant attributes of a JUnit document as placeholders.
std::string normalise_junit(const std::string& text) {
  // The value runs up to the next quote, which ends the attribute, since a quote inside a value is
  // escaped. The name is captured so that the replacement can put it back.
  const std::regex varying(R"re((time|timestamp|hostname)="[^"]*")re");
  return std::regex_replace(text, varying, "$1=\"T\"");
}

TEST(JunitFormat, OneDocumentAtTheEndWithSkippedTestsAndFailures) {
  const Outcome outcome = run_harness({"--format", "junit", "--test-threads", "1"}, mixed_table());
  EXPECT_EQ(outcome.exit_code, 101);
  // Line breaks in the failure text become &#10; and apostrophes &apos;. The message attribute
  // holds only the headline of the failure, and the element's body the whole text. The three
  // failures, one skipped test and one pass make up the five tests.
  EXPECT_EQ(
      normalise_junit(outcome.out),
      R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="file_drop_integration" package="file_drop_integration" id="0" errors="0" failures="3" tests="5" skipped="1" time="T" timestamp="T" hostname="T"><properties/>)"
      R"(<testcase classname="integration" name="a_fails_late" time="T"><failure type="assert" message="a failed">&#10;thread &apos;a_fails_late&apos; panicked at tests/multi_fail.cpp:11:5:&#10;a failed&#10;</failure></testcase>)"
      R"(<testcase classname="integration" name="b_fails_early" time="T"><failure type="assert" message="b failed">&#10;thread &apos;b_fails_early&apos; panicked:&#10;b failed&#10;</failure></testcase>)"
      R"(<testcase classname="integration" name="c_passes" time="T"/>)"
      R"(<testcase classname="integration" name="d_ignored_without_reason" time="T"><skipped/></testcase>)"
      R"(<testcase classname="integration" name="e_throws_int" time="T"><failure type="assert" message="unknown exception">&#10;thread &apos;e_throws_int&apos; panicked:&#10;unknown exception&#10;</failure></testcase>)"
      R"(<system-out/><system-err/></testsuite></testsuites>)"
      "\n");
}

TEST(JunitFormat, SuiteCarriesItsStartInUtcAndTheHostName) {
  const Outcome outcome = run_harness({"--format", "junit", "c_passes"}, mixed_table());
  std::smatch match;
  // An assertion that stops the test, because the lines below read the captured groups: the time,
  // the timestamp and the host name. The raw string needs its own delimiter, as the pattern itself
  // contains a closing parenthesis followed by a quote.
  ASSERT_TRUE(std::regex_search(
      outcome.out, match,
      std::regex(
          R"re(time="([0-9]+\.[0-9]+)" timestamp="([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2})" hostname="([^"]+)">)re")))
      << outcome.out;
  // Zeroed first, because strptime sets only the fields its format names.
  std::tm utc{};
  ASSERT_NE(strptime(match[2].str().c_str(), "%Y-%m-%dT%H:%M:%S", &utc), nullptr);
  // timegm reads the fields as UTC, where mktime would apply the local time zone.
  const auto age =
      std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(timegm(&utc));
  // The stamp has whole seconds, so one cut from 12:00:05.9 is already 0.9 s old. The bounds leave
  // room for that and for a slow run, but a stamp in a local time even an hour from UTC falls
  // outside them.
  EXPECT_GE(age, std::chrono::seconds(-1));
  EXPECT_LE(age, std::chrono::seconds(60));
  EXPECT_EQ(match[3].str(), harness::detail::host_name());
}

// Reports of several runs merged into one keep their suites apart by a name of each run's own;
// the option wins over the variable.
TEST(JunitFormat, SuiteNameFromTheOptionOrTheVariable) {
  // `variable` is what the environment supplies; without a value the environment is left at its
  // defaults.
  struct Case {
    std::vector<const char*> args;
    std::optional<std::string> variable;
    std::string name;
  };
  // The row with angle brackets also checks that the name is escaped as an attribute value. The
  // last row sets both sources, and the option has to win.
  const std::vector<Case> cases{
      {{}, std::nullopt, "file_drop_integration"},
      {{"--junit-suite-name", "zandle 2.1 <arm64>"}, std::nullopt, "zandle 2.1 &lt;arm64&gt;"},
      {{}, "zandle-x86_64", "zandle-x86_64"},
      {{"--junit-suite-name=from-option"}, "from-variable", "from-option"},
  };
  for (const Case& row : cases) {
    harness::detail::Environment env;
    if (row.variable) {
      env.junit_suite_name = *row.variable;
    }
    std::vector<const char*> args{"--format", "junit", "c_passes"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Outcome outcome = run_harness(args, mixed_table(), env);
    EXPECT_EQ(outcome.exit_code, 0);
    // The name has to appear twice, as the suite's name and as its package.
    EXPECT_NE(outcome.out.find(R"(<testsuite name=")" + row.name + R"(" package=")" + row.name +
                               R"(" id="0")"),
              std::string::npos)
        << outcome.out;
  }
}

TEST(JunitFormat, IgnoredTestsAreSkippedWithTheirReasons) {
  const Outcome outcome =
      run_harness({"--format", "junit", "--exact", "todo_sphere_volume"}, shapes_table());
  EXPECT_EQ(outcome.exit_code, 0);
  // The same awkward reason as in JSON, under XML's rules: quotes, apostrophes, angle brackets and
  // the ampersand become entities and the tab &#9;, while the backslashes stay single and
  // unescaped.
  EXPECT_NE(
      normalise_junit(outcome.out)
          .find(
              R"(<testcase classname="integration" name="todo_sphere_volume" time="T"><skipped message=")"
              R"(waits for a &quot;sphere&quot; &lt;fixture&gt; &amp; its &apos;radius&apos; rules: {} {0} %s \n and \ stay as written,&#9;after a tab; café, naïve, 球体 ✓ 🌐, and words enough to run past the width of any terminal&apos;s line"/></testcase>)"),
      std::string::npos)
      << outcome.out;
}

// A stop signal mid-run: what finished as it ended, an ignored test as skipped, and the tests
// under way or not yet started as interrupted; the end of the run then writes nothing more.
TEST(JunitFormat, InterruptWritesTheFinishedAndTheUnfinishedTests) {
  using namespace harness::detail;
  // In this table index 0 is a_fails_late, 1 b_fails_early, 2 c_passes, 3 d_ignored_without_reason
  // and 4 e_throws_int.
  const std::span<const harness::TestDescAndFn> tests = mixed_table();
  const harness::RunProperty properties[] = {{"zandle", "/opt/z", ""}};
  std::vector<harness::TestDesc> descs;
  for (const harness::TestDescAndFn& test : tests) {
    descs.push_back(test.desc);
  }
  std::ostringstream out;
  FormatterConfig config;
  config.properties = properties;
  config.selected = descs;
  JunitFormatter formatter(out, config);
  RunState state;
  formatter.on_run_start(tests.size(), 0);
  formatter.on_test_start(tests[0].desc);
  formatter.on_test_start(tests[2].desc);
  // c_passes finishes while a_fails_late is still under way, so the document has to tell finished
  // tests from started ones.
  formatter.on_result(CompletedTest{tests[2].desc, TestResult::ok, {}, {}}, state);
  formatter.on_test_start(tests[4].desc);
  // The tests that had started and had no result when the signal came.
  const std::string_view running[] = {tests[0].desc.name, tests[4].desc.name};
  formatter.on_interrupt(InterruptedRun{"SIGTERM", state, running, 2});
  // Three errors are the two running tests and b_fails_early, which never started. The ignored
  // test counts as skipped although it had no start event either, so 1 passed + 1 skipped + 3
  // errors make the five tests. No failure is counted, as none was reported. The config sets no
  // suite name here, which gives "test".
  EXPECT_EQ(
      normalise_junit(out.str()),
      R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="3" failures="0" tests="5" skipped="1" time="T" timestamp="T" hostname="T">)"
      R"(<properties><property name="zandle" value="/opt/z"/></properties>)"
      R"(<testcase classname="integration" name="c_passes" time="T"/>)"
      R"(<testcase classname="integration" name="d_ignored_without_reason" time="T"><skipped/></testcase>)"
      R"(<testcase classname="integration" name="e_throws_int" time="T"><error type="interrupted" message="interrupted"/></testcase>)"
      R"(<testcase classname="integration" name="b_fails_early" time="T"><error type="interrupted" message="interrupted"/></testcase>)"
      R"(<testcase classname="integration" name="a_fails_late" time="T"><error type="interrupted" message="interrupted"/></testcase>)"
      R"(<system-out/><system-err/></testsuite></testsuites>)"
      "\n");
  // Not started: no time spent.
  EXPECT_NE(out.str().find(R"(name="b_fails_early" time="0.000000")"), std::string::npos);
  // The length is taken before the end of the run, so that a second document or a stray closing
  // tag would show as growth.
  const std::size_t written = out.str().size();
  EXPECT_TRUE(formatter.on_run_end(state));
  EXPECT_EQ(out.str().size(), written);
}

TEST(FailureHeadline, FirstLineOfTheFailureMessage) {
  using harness::detail::failure_headline;
  // The headline is the line after the "panicked" line. Where that line is blank or absent, the
  // "panicked" line itself is used, without the line break before it; text with no such line gives
  // its first line, and empty text an empty headline.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\nthread 't' panicked at f.cpp:1:2:\nfirst\nsecond\n", "first"},
      {"\nthread 't' panicked:\nonly line\n", "only line"},
      {"\nthread 't' panicked:\n\nafter a blank\n", "thread 't' panicked:"},
      {"\nthread 't' panicked:", "thread 't' panicked:"},
      {"no panic line\nsecond", "no panic line"},
      {"", ""},
  };
  for (const auto& [text, headline] : cases) {
    EXPECT_EQ(failure_headline(text), headline) << text;
  }
}

TEST(RunProperties, ShownInJsonJunitAndHelpButNotInPrettyOutput) {
  // Quotes and angle brackets in the value show each format's own escaping: backslashes in JSON,
  // entities in XML and none in the help text.
  const harness::RunProperty properties[] = {{"zandle", "/opt/a \"b\" <c>", "the CLI under test"}};
  const auto json = run_harness({"--format", "json", "c_passes"}, mixed_table(), properties);
  // The property is a further field of the suite's started event, so a reader has it before any
  // test reports.
  EXPECT_TRUE(json.out.starts_with(
      R"({ "type": "suite", "event": "started", "test_count": 1, "zandle": "/opt/a \"b\" <c>" })"
      "\n"))
      << json.out;
  const auto junit = run_harness({"--format", "junit", "c_passes"}, mixed_table(), properties);
  EXPECT_NE(
      junit.out.find(
          R"(<properties><property name="zandle" value="/opt/a &quot;b&quot; &lt;c&gt;"/></properties><testcase )"),
      std::string::npos)
      << junit.out;
  const auto help = run_harness({"--help"}, mixed_table(), properties);
  EXPECT_TRUE(help.out.ends_with(
      "\n\nThis run:\n    zandle = /opt/a \"b\" <c>\n        the CLI under test\n"))
      << help.out;
  // Compared with a run that has no properties, so that any trace of them makes a difference. The
  // times are masked in both, as two runs rarely take equally long.
  for (const char* format : {"pretty", "terse"}) {
    EXPECT_EQ(normalise_time(
                  run_harness({"--format", format, "c_passes"}, mixed_table(), properties).out),
              normalise_time(run_harness({"--format", format, "c_passes"}, mixed_table()).out))
        << format;
  }
}

TEST(JunitFormat, ListingIsThePrettyOne) {
  // A listing has no results to put in a JUnit document, so the option changes nothing here.
  const Outcome outcome = run_harness({"--format", "junit", "--list", "c_"}, mixed_table());
  EXPECT_EQ(outcome.out, "c_passes: test\n\n1 test, 0 benchmarks\n");
}

TEST(UnstableOptions, OnlyUnstableOptionsIsAccepted) {
  // Any value of -Z but unstable-options is refused before a test starts, so standard output stays
  // empty and the one error line goes to standard error.
  const Outcome outcome = run_harness({"-Z", "shuffle"}, shapes_table());
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "error: Unrecognized option to `Z`\n");
}

}  // namespace
}  // namespace harness_selftests
