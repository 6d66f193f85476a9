// The JUnit XML document of a run, finished or interrupted, laid out as CI tools read it.
#pragma once

#include <chrono>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "completed_test.hpp"
#include "harness/run_property.hpp"
#include "harness/test.hpp"

namespace harness::detail {

/// A test that had not finished when the run was stopped; `elapsed` is zero for one that had
/// not started.
struct UnfinishedTest {
  TestDesc desc;
  std::chrono::nanoseconds elapsed{0};
  /// The stress iteration it belongs to; 0 outside a stress run.
  std::size_t iteration = 0;
};

struct JunitReport {
  /// The suite's name: the suite program's, so that merged reports of several keep them apart.
  std::string_view suite_name;
  std::span<const RunProperty> properties;
  /// In completion order.
  std::span<const CompletedTest> finished;
  std::span<const UnfinishedTest> unfinished;
  /// When the run started.
  std::chrono::system_clock::time_point timestamp;
  /// How long it ran.
  std::chrono::duration<double> time{0};
  std::string hostname;
  /// --fail-on-flaky: a flaky test is reported failed.
  bool fail_on_flaky = false;
};

/// Writes the document on one line, then a line end: one <testsuite> (name and package both the
/// suite's name, id, tests, failures, errors, skipped, time, timestamp in UTC without a zone,
/// hostname) holding <properties>, a <testcase> per test (finished ones first), an empty
/// <system-out> and a <system-err> with the lines of the finished tests' marks of the kinds it
/// carries (MarkKind::in_junit). An ignored test holds
/// <skipped message="REASON"/>, a failed one <failure type="assert" message="HEADLINE"> with its
/// whole failure text, an unfinished one <error type="interrupted" message="interrupted"/>. A test
/// of a stress iteration is named "NAME (iteration K)", so that CI tools keep the iterations'
/// results apart. The tries of a test that ran again (--retries) are recorded as Maven
/// Surefire's report does, which Jenkins and GitLab read: a flaky test passes with a
/// <flakyFailure message="HEADLINE" type="assert"> per failed try, its text in
/// <stackTrace> (under fail_on_flaky after a <failure type="flaky"> that says so); a test that
/// failed every try has its first try as the <failure> and each later one as a <rerunFailure>.
void write_junit_document(std::ostream& out, const JunitReport& report);

/// The first line of the failure message in a failed test's text, which begins with the
/// "thread 'NAME' panicked" line; the first line of `text` when no message line follows.
std::string_view failure_headline(std::string_view text);

/// This machine's host name, or "localhost" when it has none.
std::string host_name();

}  // namespace harness::detail
