// The JUnit report of whole suite runs, read by a real XML parser against the JUnit schema: a
// finished run with failures and ignored tests, and runs ended by SIGINT and SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <string>

#include "file_drop_fixtures.hpp"
#include "suite_process.hpp"
#include "support/temp_dir.hpp"

namespace suite_selftests {
namespace {

using suite_selftests::XmlDocument;

constexpr std::string_view suite_element = "/testsuites/testsuite";

std::string attribute(const XmlDocument& doc, std::string_view element, std::string_view name) {
  return doc.xpath("string(" + std::string(element) + "/@" + std::string(name) + ")");
}

// The suite element's counts, and the attributes that CI tools require of it.
void expect_suite_attributes(const XmlDocument& doc, std::string_view tests,
                             std::string_view failures, std::string_view errors,
                             std::string_view skipped) {
  EXPECT_EQ(attribute(doc, suite_element, "tests"), tests);
  EXPECT_EQ(attribute(doc, suite_element, "failures"), failures);
  EXPECT_EQ(attribute(doc, suite_element, "errors"), errors);
  EXPECT_EQ(attribute(doc, suite_element, "skipped"), skipped);
  EXPECT_EQ(doc.xpath("count(//testcase)"), tests);
  // The suite program's name, which keeps the suites of merged reports apart.
  EXPECT_EQ(attribute(doc, suite_element, "name"), "file_drop_integration_scripted");
  EXPECT_EQ(attribute(doc, suite_element, "package"), "file_drop_integration_scripted");
  EXPECT_EQ(attribute(doc, suite_element, "id"), "0");
  EXPECT_FALSE(attribute(doc, suite_element, "hostname").empty());
  EXPECT_EQ(attribute(doc, "//properties/property[@name='zandle']", "value"), SCRIPTED_ZANDLE);

  // The start, in UTC, within the last few minutes.
  const std::string timestamp = attribute(doc, suite_element, "timestamp");
  std::tm utc{};
  ASSERT_NE(strptime(timestamp.c_str(), "%Y-%m-%dT%H:%M:%S", &utc), nullptr) << timestamp;
  const auto age =
      std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(timegm(&utc));
  EXPECT_GE(age, std::chrono::seconds(-2)) << timestamp;
  EXPECT_LE(age, std::chrono::minutes(5)) << timestamp;
}

void expect_ignored_tests_skipped_with_their_reasons(const XmlDocument& doc) {
  // The reasons are the registry's own; the fixtures' registry test pins them byte for byte.
  for (const harness::TestDescAndFn& test : file_drop::registry) {
    if (!test.desc.ignore) {
      continue;
    }
    const std::string_view name = test.desc.name;
    const std::string_view reason = test.desc.ignore_message.value_or("");
    const std::string testcase = "//testcase[@name='" + std::string(name) + "']";
    EXPECT_EQ(doc.xpath("count(" + testcase + "/*)"), "1") << name;
    EXPECT_EQ(attribute(doc, testcase + "/skipped", "message"), reason) << name;
  }
}

TEST(JunitReport, FinishedRunMeetsTheSchemaWithFailuresAndSkippedTests) {
  const suite::TempDir dir("junit_report-");
  const auto run = suite_selftests::run_scripted_suite({{"SCRIPTED_ZANDLE_MODE", "exit-1"}},
                                                       {"--format", "junit"});
  ASSERT_EQ(run.exit_code, 101) << run.out << run.err;
  const XmlDocument doc(dir.path(), run.out);
  EXPECT_EQ(doc.schema_errors(), "") << run.out;
  expect_suite_attributes(doc, "10", "4", "0", "4");
  expect_ignored_tests_skipped_with_their_reasons(doc);

  // A failure's message is the first line of its message; its text is the whole failure.
  const std::string failure = "//testcase[@name='scan_emits_file_drop_event']/failure";
  const std::string text = doc.xpath("string(" + failure + ")");
  EXPECT_EQ(attribute(doc, failure, "type"), "assert");
  const std::string message = attribute(doc, failure, "message");
  EXPECT_TRUE(message.starts_with("assertion `left == right` failed: ")) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_TRUE(text.starts_with("\nthread 'scan_emits_file_drop_event' panicked at ")) << text;
  EXPECT_NE(text.find("\n" + message + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  left: Some(1)\n right: Some(0)\n"), std::string::npos) << text;
  // A passing test has no child.
  EXPECT_EQ(doc.xpath("count(//testcase[@name='listener_emits_init_stale_signoff_status_for_"
                      "stale_file']/*)"),
            "0");
}

TEST(JunitReport, InterruptedRunStillWritesTheWholeDocument) {
  for (const auto& [signal_name, code] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
    SCOPED_TRACE(signal_name);
    const suite::TempDir dir("junit_report-");
    const auto run = suite_selftests::run_scripted_suite_interrupted(signal_name, 3, "hangs");
    ASSERT_EQ(run.exit_code, code) << run.out << run.err;
    const XmlDocument doc(dir.path(), run.out);
    EXPECT_EQ(doc.schema_errors(), "") << run.out;
    expect_suite_attributes(doc, "10", "0", "6", "4");
    expect_ignored_tests_skipped_with_their_reasons(doc);
    EXPECT_EQ(doc.xpath("count(//testcase/error[@type='interrupted' and "
                        "@message='interrupted'])"),
              "6")
        << run.out;
    // The runs under way had taken about as long as the run when it was stopped.
    const double elapsed =
        std::stod(attribute(doc, "//testcase[@name='scan_emits_file_drop_event']", "time"));
    EXPECT_GE(elapsed, 1.0) << run.out;
  }
}

}  // namespace
}  // namespace suite_selftests
