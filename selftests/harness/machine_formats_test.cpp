// The JSON and JUnit formats, and the escaping they share.
#include <gtest/gtest.h>

#include <string>

#include "fake_tests.hpp"
#include "formatters/escape.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

using harness::detail::escape_json;
using harness::detail::escape_xml;

std::string normalise_times(const std::string& text) {
  return mask_numbers(mask_numbers(text, "\"exec_time\": ", ""), "time=\"", "");
}

TEST(JsonFormat, OneObjectPerEventInRunOrder) {
  const Outcome outcome = run_harness({"--format", "json", "--test-threads", "1"}, mixed_table());
  EXPECT_EQ(outcome.exit_code, 101);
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
  const Outcome outcome = run_harness({"-Z", "unstable-options", "--format=json", "--exact",
                                       "wrapper_kind_validation_rejects_rogue_kind"},
                                      suite_table());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(normalise_times(outcome.out),
            R"({ "type": "suite", "event": "started", "test_count": 1 }
{ "type": "test", "event": "started", "name": "wrapper_kind_validation_rejects_rogue_kind" }
{ "type": "test", "name": "wrapper_kind_validation_rejects_rogue_kind", "event": "ignored", "message": "kind whitelist canonically covered by Plan 02 file_drop_handler_tests::H" }
{ "type": "suite", "event": "ok", "passed": 0, "failed": 0, "ignored": 1, "measured": 0, "filtered_out": 9, "exec_time": T }
)");
}

TEST(JsonFormat, ListingCarriesTheIgnoreFlagReasonAndSourcePosition) {
  const Outcome outcome =
      run_harness({"--format", "json", "--list", "rogue", "scan"}, suite_table());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, R"({ "type": "suite", "event": "discovery" }
{ "type": "test", "event": "discovered", "name": "scan_emits_file_drop_event", "ignore": false, "ignore_message": "", "source_path": "", "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0 }
{ "type": "test", "event": "discovered", "name": "wrapper_kind_validation_rejects_rogue_kind", "ignore": true, "ignore_message": "kind whitelist canonically covered by Plan 02 file_drop_handler_tests::H", "source_path": "tests/file_drop_integration.cpp", "start_line": 94, "start_col": 6, "end_line": 94, "end_col": 48 }
{ "type": "suite", "event": "completed", "tests": 2, "benchmarks": 0, "total": 2, "ignored": 1 }
)");
}

TEST(JunitFormat, OneDocumentAtTheEndWithFailureMessages) {
  const Outcome outcome = run_harness({"--format", "junit", "--test-threads", "1"}, mixed_table());
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(
      normalise_times(outcome.out),
      R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="3" tests="5" skipped="1" >)"
      R"(<testcase classname="integration" name="a_fails_late" time="T"><failure message="&#10;thread &apos;a_fails_late&apos; panicked at tests/multi_fail.cpp:11:5:&#10;a failed&#10;" type="assert"/></testcase>)"
      R"(<testcase classname="integration" name="b_fails_early" time="T"><failure message="&#10;thread &apos;b_fails_early&apos; panicked:&#10;b failed&#10;" type="assert"/></testcase>)"
      R"(<testcase classname="integration" name="c_passes" time="T"/>)"
      R"(<testcase classname="integration" name="e_throws_int" time="T"><failure message="&#10;thread &apos;e_throws_int&apos; panicked:&#10;unknown exception&#10;" type="assert"/></testcase>)"
      R"(<system-out/><system-err/></testsuite></testsuites>)"
      "\n");
}

TEST(JunitFormat, ListingIsThePrettyOne) {
  const Outcome outcome = run_harness({"--format", "junit", "--list", "c_"}, mixed_table());
  EXPECT_EQ(outcome.out, "c_passes: test\n\n1 test, 0 benchmarks\n");
}

TEST(UnstableOptions, OnlyUnstableOptionsIsAccepted) {
  const Outcome outcome = run_harness({"-Z", "shuffle"}, suite_table());
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "error: Unrecognized option to `Z`\n");
}

struct EscapeCase {
  std::string text;
  std::string json;
  std::string xml;
};

class Escaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, EscapesWhatEachFormatCannotCarry) {
  EXPECT_EQ(escape_json(GetParam().text), GetParam().json);
  EXPECT_EQ(escape_xml(GetParam().text), GetParam().xml);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Escaping,
    testing::Values(
        EscapeCase{"plain", "plain", "plain"}, EscapeCase{"", "", ""},
        EscapeCase{"a\"b\\c", R"(a\"b\\c)", "a&quot;b\\c"},
        EscapeCase{"l1\nl2\r\t", R"(l1\nl2\r\t)", "l1&#10;l2&#13;&#9;"},
        EscapeCase{"<a & 'b'>", "<a & 'b'>", "&lt;a &amp; &apos;b&apos;&gt;"},
        EscapeCase{std::string("\x01\x1b\x7f\b\f", 5), R"(\u0001\u001b\u007f\b\f)",
                   "\xef\xbf\xbd\xef\xbf\xbd\x7f\xef\xbf\xbd\xef\xbf\xbd"},
        EscapeCase{"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
        EscapeCase{"bad\xff\xc3", "bad\xef\xbf\xbd\xef\xbf\xbd", "bad\xef\xbf\xbd\xef\xbf\xbd"},
        // U+FFFE and U+FFFF are valid UTF-8 that XML 1.0 forbids; U+FFFD stays.
        EscapeCase{"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd",
                   "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}));

}  // namespace
}  // namespace harness_selftests
