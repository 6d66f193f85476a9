// --retries: a failed test runs again; one that passes on a retry is FLAKY in every format, the
// run passes unless --fail-on-flaky, and the JUnit document records the tries as Surefire does.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "fake_tests.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

// Replaces each measured time with T, giving `"exec_time": T`, so that whole JSON events can be
// compared as fixed text.
std::string normalise_exec_times(const std::string& text) {
  return mask_numbers(text, "\"exec_time\": ", "");
}

// Two retries allow three tries. `flaky_once` passes on its second and is counted both as passed
// and as flaky, so the summary's 2 passed and 1 failed already add up to the 3 tests. Its failed
// try is printed in a section of its own, ahead of the failures.
TEST(Retries, PrettyReportShowsEachTryAndCountsTheFlakyTest) {
  // A single thread keeps the result lines in table order, which the exact comparison below
  // depends on.
  const Outcome outcome = run_harness({"--retries", "2", "--test-threads", "1"}, flaky_table());
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(normalise_time(outcome.out), R"(
running 3 tests
test always_fails ... FAILED (3 tries)
test flaky_once ... FLAKY (passed on try 2 of 3)
test steady ... ok

flaky:

---- flaky_once (try 1 of 3) stdout ----

thread 'flaky_once' panicked at tests/flaky.cpp:7:3:
the try failed


flaky:
    flaky_once

failures:

---- always_fails (try 1 of 3) stdout ----

thread 'always_fails' panicked:
try 1 failed

---- always_fails (try 2 of 3) stdout ----

thread 'always_fails' panicked:
try 2 failed

---- always_fails (try 3 of 3) stdout ----

thread 'always_fails' panicked:
try 3 failed


failures:
    always_fails

test result: FAILED. 2 passed; 1 failed; 1 flaky; 0 ignored; 0 measured; 0 filtered out; finished in T

)");
  // The marks of a failed try are the test's too.
  EXPECT_EQ(outcome.err, "LEAK flaky_once: a process outlived the try\n");
}

// A flaky test passes the run, unless --fail-on-flaky counts it failed; without retries the
// same test fails and the summary keeps libtest's words.
TEST(Retries, FlakyTestPassesTheRunUnlessAskedToFailIt) {
  struct Case {
    std::vector<const char*> args;
    int exit_code;
    // The start of the summary line, cut off before the elapsed time, which differs from run to
    // run.
    std::string summary;
  };
  // Skipping `always_fails` leaves `flaky_once` and `steady`, hence 1 filtered out in each row.
  // With one retry both pass; `--fail-on-flaky` moves `flaky_once` from passed to failed but still
  // counts it as flaky. With no retries the flaky count is missing from the line altogether.
  const std::vector<Case> cases{
      {{"--retries", "1"},
       0,
       "test result: ok. 2 passed; 0 failed; 1 flaky; 0 ignored; 0 measured; 1 filtered out"},
      {{"--retries=1", "--fail-on-flaky"},
       101,
       "test result: FAILED. 1 passed; 1 failed; 1 flaky; 0 ignored; 0 measured; 1 filtered out"},
      {{"--retries", "0"},
       101,
       "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 1 filtered out"},
  };
  for (const Case& row : cases) {
    // `always_fails` would make each run exit with 101 and hide what the flaky test does to the
    // exit code.
    std::vector<const char*> args{"--skip", "always_fails"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Outcome outcome = run_harness(args, flaky_table());
    EXPECT_EQ(outcome.exit_code, row.exit_code) << param_name(args);
    EXPECT_NE(outcome.out.find(row.summary), std::string::npos) << outcome.out;
  }
  // The filter leaves `flaky_once` alone in the run, so the failures section can hold nothing
  // else.
  const Outcome failed = run_harness({"--retries=1", "--fail-on-flaky", "flaky"}, flaky_table());
  EXPECT_NE(failed.out.find("failures:\n\n---- flaky_once (try 1 of 2) stdout ----\n"),
            std::string::npos)
      << failed.out;
  // The last try passed and has no failure text of its own, so its block gives the reason the test
  // counts as failed.
  EXPECT_NE(failed.out.find("---- flaky_once (try 2 of 2) stdout ----\n\npassed on try 2 of 2, "
                            "and --fail-on-flaky fails a flaky test\n"),
            std::string::npos)
      << failed.out;
}

// --fail-fast stops at a flaky test only when --fail-on-flaky makes it a failure.
TEST(Retries, FailFastStopsAtAFlakyTestThatCountsAsFailed) {
  for (const bool fail_on_flaky : {false, true}) {
    // `always_fails` is skipped because it would stop the run by itself. One thread is needed so
    // that `steady` cannot start before `flaky_once` has ended.
    std::vector<const char*> args{"--fail-fast", "--retries", "1",     "--test-threads",
                                  "1",           "--skip",    "always"};
    if (fail_on_flaky) {
      args.push_back("--fail-on-flaky");
    }
    const Outcome outcome = run_harness(args, flaky_table());
    // The left side is true when `steady` did not run, which must be the case exactly when the
    // flaky test counts as a failure.
    EXPECT_EQ(outcome.out.find("test steady ... ok") == std::string::npos, fail_on_flaky)
        << outcome.out;
  }
}

TEST(Retries, FromTheVariableUnlessTheOptionIsGiven) {
  harness::detail::Environment env;
  // One retry is enough for `flaky_once` to pass, so the exit code tells which setting was used: 0
  // for the variable, 101 once `--retries 0` overrides it.
  env.retries = "1";
  EXPECT_EQ(run_harness({"flaky"}, flaky_table(), env).exit_code, 0);
  EXPECT_EQ(run_harness({"flaky", "--retries", "0"}, flaky_table(), env).exit_code, 101);
  // A value that is not a number ends the run with an error naming the variable, before anything
  // reaches standard output.
  env.retries = "two";
  const Outcome bad = run_harness({"flaky"}, flaky_table(), env);
  EXPECT_EQ(bad.exit_code, 101);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "error: FDI_RETRIES is `two`, should be a number.\n");
}

// Without capture every try's report goes to stderr as the test ends, and none waits for the
// summary.
TEST(Retries, NocaptureWritesEachTrysReportOnStderr) {
  const Outcome outcome =
      run_harness({"--nocapture", "--retries", "1", "--test-threads", "1"}, flaky_table());
  // With one retry `always_fails` writes two reports, one per try. For `flaky_once` the LEAK line
  // comes ahead of the report of its failed try, and the passing try adds nothing.
  EXPECT_EQ(outcome.err,
            "\nthread 'always_fails' panicked:\ntry 1 failed\n"
            "\nthread 'always_fails' panicked:\ntry 2 failed\n"
            "LEAK flaky_once: a process outlived the try\n"
            "\nthread 'flaky_once' panicked at tests/flaky.cpp:7:3:\nthe try failed\n");
  // The reports must not be repeated on standard output, neither in the summary nor in the flaky
  // section.
  EXPECT_EQ(outcome.out.find("panicked"), std::string::npos) << outcome.out;
}

TEST(Retries, TerseGivesFlakyAndFailedTestsALineOfTheirOwn) {
  const Outcome outcome =
      run_harness({"-q", "--retries", "2", "--test-threads", "1"}, flaky_table());
  // The lone dot belongs to `steady`, which passed at once and so gets no line with its name.
  EXPECT_NE(normalise_time(outcome.out)
                .find("\nrunning 3 tests\nalways_fails --- FAILED (3 tries)\nflaky_once --- FLAKY "
                      "(passed on try 2 of 3)\n.\n"),
            std::string::npos)
      << outcome.out;
}

TEST(Retries, JsonEventCarriesTheTriesAndTheFailedOnes) {
  const Outcome outcome =
      run_harness({"--format", "json", "--retries", "2", "--test-threads", "1"}, flaky_table());
  const std::string out = normalise_exec_times(outcome.out);
  // The event is "ok" because the test passed in the end. The output of the failed try is kept in
  // `failed_tries`, which has one entry since `tries` is 2.
  EXPECT_NE(
      out.find(
          R"({ "type": "test", "name": "flaky_once", "event": "ok", "tries": 2, "flaky": true, "failed_tries": [ { "stdout": "\nthread 'flaky_once' panicked at tests/flaky.cpp:7:3:\nthe try failed\n", "exec_time": T } ], "leaky": true })"),
      std::string::npos)
      << out;
  // The event's own `stdout` is that of the last try, and `failed_tries` holds the two before it,
  // so no try is listed twice. The JUnit form differs: there the first try is the main failure.
  EXPECT_NE(
      out.find(
          R"({ "type": "test", "name": "always_fails", "event": "failed", "stdout": "\nthread 'always_fails' panicked:\ntry 3 failed\n", "tries": 3, "failed_tries": [ { "stdout": "\nthread 'always_fails' panicked:\ntry 1 failed\n", "exec_time": T }, { "stdout": "\nthread 'always_fails' panicked:\ntry 2 failed\n", "exec_time": T } ] })"),
      std::string::npos)
      << out;
  // As in the pretty summary, the flaky test is included in the 2 passed.
  EXPECT_NE(out.find(R"("passed": 2, "failed": 1, "flaky": 1, "ignored": 0)"), std::string::npos)
      << out;
  // Every line is one JSON object.
  EXPECT_EQ(status_of_tool_on(
                "python3 -c 'import json, sys; [json.loads(line) for line in open(sys.argv[1])]'",
                outcome.out),
            0);
}

// Read whole by python3's ElementTree, as a CI server reads it: a flaky test passes with a
// flakyFailure per failed try, one that failed every try has its first try as the failure and
// the later ones as rerunFailures, each try's text in its stackTrace; --fail-on-flaky adds a
// failure to the flaky test and counts it.
TEST(Retries, JunitRecordsTheTriesAsSurefireDoes) {
  // The script takes the word "pass" or "fail" and then the path of the document, and a failed
  // assert gives a nonzero status. It sits inside single quotes for the shell, so its text must
  // not contain one. The raw string leaves each `\n` for Python to interpret.
  const std::string check = R"(python3 -c '
import sys, xml.etree.ElementTree as ET
fail_on_flaky = sys.argv[1] == "fail"
suite = ET.parse(sys.argv[2]).getroot().find("testsuite")
assert suite.get("failures") == ("2" if fail_on_flaky else "1"), suite.get("failures")
cases = {case.get("name"): case for case in suite.findall("testcase")}
flaky = cases["flaky_once"]
tags = [child.tag for child in flaky]
assert tags == (["failure"] if fail_on_flaky else []) + ["flakyFailure"], tags
if fail_on_flaky:
    assert flaky[0].get("type") == "flaky", flaky[0].attrib
    assert flaky[0].get("message") == "passed on try 2 of 3, and --fail-on-flaky fails a flaky test"
try_ = flaky.find("flakyFailure")
assert try_.attrib == {"message": "the try failed", "type": "assert"}, try_.attrib
assert "tests/flaky.cpp:7:3" in try_.find("stackTrace").text
failed = cases["always_fails"]
assert [child.tag for child in failed] == ["failure", "rerunFailure", "rerunFailure"]
assert [child.get("message") for child in failed] == ["try 1 failed", "try 2 failed", "try 3 failed"]
assert failed[0].text.endswith("try 1 failed\n")
assert failed[2].find("stackTrace").text.endswith("try 3 failed\n")
assert len(cases["steady"]) == 0
')";
  for (const bool fail_on_flaky : {false, true}) {
    std::vector<const char*> args{"--format", "junit", "--retries", "2", "--test-threads", "1"};
    if (fail_on_flaky) {
      args.push_back("--fail-on-flaky");
    }
    const Outcome outcome = run_harness(args, flaky_table());
    // `always_fails` is part of both runs, so the exit code is the same with and without
    // `--fail-on-flaky`. The script tells the two apart.
    EXPECT_EQ(outcome.exit_code, 101);
    // The mode word is added here so that it comes before the document's path on the command line.
    EXPECT_EQ(status_of_tool_on(check + (fail_on_flaky ? " fail" : " pass"), outcome.out), 0)
        << outcome.out;
  }
}

// Each of the two rounds fails the first try of `flaky_once` and passes the second, so the table
// shows 2 passed, 0 failed and 2 flaky. The tries do not carry over from one round to the next.
TEST(Retries, StressTableCountsTheFlakyPasses) {
  const Outcome outcome = run_harness(
      {"--stress-count", "2", "--retries", "1", "--test-threads", "1", "--skip", "always"},
      flaky_table());
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  // A regular expression is used because the times and the column padding vary, while the counts
  // and the order of the rows are fixed.
  EXPECT_TRUE(std::regex_search(
      outcome.out,
      std::regex(R"(\nstress summary:\npassed  failed  flaky +min +median +max  test\n)"
                 R"( +2 +0 +2 +[0-9.]+s +[0-9.]+s +[0-9.]+s  flaky_once\n)"
                 R"( +2 +0 +0 +[0-9.]+s +[0-9.]+s +[0-9.]+s  steady\n)")))
      << outcome.out;
  const Outcome json = run_harness(
      {"--format", "json", "--stress-count", "2", "--retries", "1", "--test-threads", "1", "flaky"},
      flaky_table());
  // The expected text ends after the flaky count and leaves the rest of the object unchecked.
  EXPECT_NE(
      json.out.find(
          R"({ "type": "stress", "event": "test", "name": "flaky_once", "passed": 2, "failed": 0, "flaky": 2, )"),
      std::string::npos)
      << json.out;
}

}  // namespace
}  // namespace harness_selftests
