// Writing the JUnit document.
#include "formatters/junit_document.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <ostream>

#include "base/escape.hpp"
#include "mark_lines.hpp"
#include "run_state.hpp"
#include "stress_stats.hpp"

namespace harness::detail {

using base::escape_xml;

namespace {

// YYYY-MM-DDTHH:MM:SS in UTC, the form the JUnit schema's timestamp takes (no zone).
std::string utc_timestamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  // gmtime_r fills the caller's own struct, not a shared one, and fails when the year does not
  // fit; the epoch then keeps the attribute well formed.
  if (gmtime_r(&seconds, &utc) == nullptr) {
    return "1970-01-01T00:00:00";
  }
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &utc);
  return std::string(text.data(), length);
}

// Without a newline, find gives npos and substr returns the whole text.
std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

void write_properties(std::ostream& out, std::span<const RunProperty> properties) {
  if (properties.empty()) {
    out << "<properties/>";
    return;
  }
  out << "<properties>";
  for (const RunProperty& property : properties) {
    fmt::print(out, R"(<property name="{}" value="{}"/>)", escape_xml(property.name),
               escape_xml(property.value));
  }
  out << "</properties>";
}

// Leaves the start tag open, without its ">", so the caller must either close it with "/>" or
// write ">" and then children and the end tag. Time is in seconds: 1500000 ns is written as
// 0.001500.
void write_testcase_start(std::ostream& out, const TestDesc& desc, std::size_t iteration,
                          std::chrono::nanoseconds time) {
  fmt::print(out, R"(<testcase classname="integration" name="{}" time="{:.6f}")",
             escape_xml(iteration_label(desc.name, iteration)),
             std::chrono::duration<double>(time).count());
}

// A try after which the test ran again, as Surefire's schema has one: ELEMENT is flakyFailure or
// rerunFailure, with a message and a type and the text in a stackTrace, and no time of its own
// (the schema has none; the JSON events carry each try's).
void write_try(std::ostream& out, std::string_view element, std::string_view text) {
  fmt::print(out, R"(<{0} message="{1}" type="assert"><stackTrace>{2}</stackTrace></{0}>)", element,
             escape_xml(failure_headline(text)), escape_xml(text));
}

void write_failure(std::ostream& out, std::string_view text) {
  fmt::print(out, R"(<failure type="assert" message="{}">{}</failure>)",
             escape_xml(failure_headline(text)), escape_xml(text));
}

// A test that ran more than once: its tries' elements inside the open <testcase>.
void write_tries(std::ostream& out, const CompletedTest& test, bool fail_on_flaky) {
  // A flaky test passed in the end, so its earlier tries are listed as flakyFailure. The extra
  // failure element is what makes it a failed testcase under --fail-on-flaky, in step with the
  // suite's failure count.
  if (test.flaky()) {
    if (fail_on_flaky) {
      fmt::print(out, R"(<failure type="flaky" message="{}"/>)",
                 escape_xml(failure_headline(flaky_failure_text(test))));
    }
    for (const FailedTry& failed : test.failed_tries) {
      write_try(out, "flakyFailure", failed.output);
    }
    return;
  }
  // Each try failed: the first is the failure proper and the later ones are reruns. With tries A,
  // B and C, failed_tries holds A and B and the output is C's, giving failure A, then rerunFailure
  // B and C. front() needs a non-empty list, which write_finished checks.
  write_failure(out, test.failed_tries.front().output);
  for (std::size_t i = 1; i < test.failed_tries.size(); ++i) {
    write_try(out, "rerunFailure", test.failed_tries[i].output);
  }
  write_try(out, "rerunFailure", test.output);
}

void write_finished(std::ostream& out, const CompletedTest& test, bool fail_on_flaky) {
  write_testcase_start(out, test.desc, test.iteration, test.exec_time);
  // Earlier failed tries decide the form before the result is looked at, so the switch below sees
  // only tests without any.
  if (!test.failed_tries.empty()) {
    out << '>';
    write_tries(out, test, fail_on_flaky);
    out << "</testcase>";
    return;
  }
  switch (test.result) {
    case TestResult::ok:
      out << "/>";
      return;
    case TestResult::ignored:
      if (test.desc.ignore_message) {
        fmt::print(out, R"(><skipped message="{}"/>)", escape_xml(*test.desc.ignore_message));
      } else {
        // The leading ">" ends the start tag left open above.
        out << "><skipped/>";
      }
      break;
    case TestResult::failed:
      out << '>';
      write_failure(out, test.output);
      break;
  }
  out << "</testcase>";
}

}  // namespace

// The totals are attributes of the suite element, so they are counted over the whole report before
// any testcase is written. Unfinished tests count as errors and as tests: five finished, of which
// one failed and one was ignored, plus two unfinished give errors 2, failures 1, tests 7 and
// skipped 1.
void write_junit_document(std::ostream& out, const JunitReport& report) {
  const auto count = [&report](TestResult result) {
    return std::count_if(report.finished.begin(), report.finished.end(),
                         [result](const CompletedTest& test) { return test.result == result; });
  };
  const auto failures = [&report, &count] {
    const auto flaky = std::count_if(report.finished.begin(), report.finished.end(),
                                     [](const CompletedTest& test) { return test.flaky(); });
    // A flaky test's final result is not failed, so adding the two counts takes no test twice.
    return count(TestResult::failed) + (report.fail_on_flaky ? flaky : 0);
  };
  fmt::print(
      out,
      R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="{}" package="{}" id="0" errors="{}" failures="{}" tests="{}" skipped="{}" time="{:.6f}" timestamp="{}" hostname="{}">)",
      escape_xml(report.suite_name), escape_xml(report.suite_name), report.unfinished.size(),
      failures(), report.finished.size() + report.unfinished.size(), count(TestResult::ignored),
      report.time.count(), utc_timestamp(report.timestamp), escape_xml(report.hostname));
  write_properties(out, report.properties);
  for (const CompletedTest& test : report.finished) {
    write_finished(out, test, report.fail_on_flaky);
  }
  for (const UnfinishedTest& test : report.unfinished) {
    write_testcase_start(out, test.desc, test.iteration, test.elapsed);
    out << R"(><error type="interrupted" message="interrupted"/></testcase>)";
  }
  // The mark lines that the console writes on stderr for the finished tests.
  std::string notices;
  for (const CompletedTest& test : report.finished) {
    for (const std::string& line : mark_lines(test, MarkLines::junit)) {
      notices += line + '\n';
    }
  }
  out << "<system-out/>";
  if (notices.empty()) {
    out << "<system-err/>";
  } else {
    // The lines are escaped together here, so they must be gathered unescaped above.
    fmt::print(out, "<system-err>{}</system-err>", escape_xml(notices));
  }
  out << "</testsuite></testsuites>\n";
}

// Picks the line that best sums up a failure. When the text opens with a panic header, that is the
// line after it: "thread 'a' panicked at x.cpp:3:5:", then "boom", gives "boom". Other text gives
// its first non-empty line. The result is a view into `text` and lives no longer than it.
std::string_view failure_headline(std::string_view text) {
  // Empty text or nothing but newlines gives npos, which the min cuts to the length, as removing
  // more than that is undefined.
  text.remove_prefix(std::min(text.find_first_not_of('\n'), text.size()));
  const std::string_view panicked = first_line(text);
  // The size check proves that a newline follows the header, so the substr one past it stays
  // within the text.
  if (panicked.starts_with("thread '") && panicked.ends_with(':') &&
      panicked.size() < text.size()) {
    const std::string_view message = first_line(text.substr(panicked.size() + 1));
    // A blank line after the header falls back to the header itself.
    if (!message.empty()) {
      return message;
    }
  }
  return panicked;
}

std::string host_name() {
  std::array<char, 256> name{};
  // The buffer starts zeroed and its last byte is held back, because a name that is cut short may
  // come without a terminator. A failed call or an empty name gives "localhost".
  if (gethostname(name.data(), name.size() - 1) != 0 || name.front() == '\0') {
    return "localhost";
  }
  return std::string(name.data());
}

}  // namespace harness::detail
