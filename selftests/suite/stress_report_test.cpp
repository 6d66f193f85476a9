// The machine-readable reports of whole stress runs, read by real readers: the JUnit document by
// xmllint against the JUnit schema, the JSON lines by Python's json module.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "runner/invocation.hpp"
#include "suite_process.hpp"
#include "support/temp_dir.hpp"

namespace suite_selftests {
namespace {

using namespace std::chrono_literals;

TEST(StressReport, JunitIsOneValidDocumentHoldingEveryIterationsTests) {
  const suite::TempDir dir("stress_report-");
  const SuiteRun run = run_scripted_suite({{"SCRIPTED_ZANDLE_MODE", "exit-1"}},
                                          {"--format", "junit", "--stress-count", "2"});
  ASSERT_EQ(run.exit_code, 101) << run.err;
  const XmlDocument doc(dir.path(), run.out);
  EXPECT_EQ(doc.schema_errors(), "") << run.out;
  EXPECT_EQ(doc.xpath("count(/testsuites/testsuite)"), "1");
  EXPECT_EQ(doc.xpath("string(/testsuites/testsuite/@tests)"), "20");
  EXPECT_EQ(doc.xpath("count(//testcase)"), "20");
  // Under exit-1 four tests fail in each iteration.
  EXPECT_EQ(doc.xpath("count(//testcase[failure])"), "8");
  for (const char* iteration : {"1", "2"}) {
    const std::string name =
        std::string("scan_emits_file_drop_event (iteration ") + iteration + ")";
    EXPECT_EQ(doc.xpath("count(//testcase[@name='" + name + "']/failure)"), "1") << name;
  }
}

TEST(StressReport, AnInterruptedJunitRunIsStillOneValidDocument) {
  const suite::TempDir dir("stress_report-");
  const SuiteRun run = run_scripted_suite_interrupted("INT", 3, "listener-hangs",
                                                      {"--format", "junit", "--stress-count", "3"});
  ASSERT_EQ(run.exit_code, 130) << run.err;
  const XmlDocument doc(dir.path(), run.out);
  EXPECT_EQ(doc.schema_errors(), "") << run.out;
  // Iteration 1 was under way: its downloads passed, its listeners hang, its placeholders are
  // known to be skipped.
  EXPECT_EQ(doc.xpath("count(//testcase)"), "10") << run.out;
  EXPECT_EQ(doc.xpath("count(//testcase[error/@type='interrupted'])"), "4") << run.out;
  EXPECT_EQ(doc.xpath("count(//testcase[@name='scan_emits_file_drop_event (iteration 1)']/error)"),
            "1")
      << run.out;
  EXPECT_EQ(doc.xpath("count(//testcase[skipped])"), "4") << run.out;
}

// Reads every line as JSON and prints what a tool would take from the stress events: each
// iteration's start and end with its suite's outcome between, one line per test's figures
// (checking min <= median <= max), and the run's end.
constexpr const char* summarise_json = R"(import json, sys
iteration = None
for line in open(sys.argv[1], encoding="utf-8"):
    event = json.loads(line)
    kind, what = event["type"], event["event"]
    if kind == "iteration":
        if what == "started":
            iteration = event["iteration"]
            print("iteration", iteration, "of", event["count"])
        else:
            assert event["iteration"] == iteration and event["exec_time"] >= 0
            print("iteration", iteration, what)
            iteration = None
    elif kind == "suite" and what != "started":
        assert iteration is not None
        print("  suite", what, event["passed"], event["failed"])
    elif kind == "stress" and what == "test":
        assert 0 <= event["min"] <= event["median"] <= event["max"]
        print(event["name"], event["passed"], event["failed"])
    elif kind == "stress":
        print("stress", what, event["iterations"], event["passed"], event["failed"])
)";

TEST(StressReport, JsonLinesReadAsIterationsWithTheirSuitesThenTheFigures) {
  const suite::TempDir dir("stress_report-");
  const SuiteRun run = run_scripted_suite(
      {}, {"--format", "json", "--stress-count", "2", "sollo_download", "scan_emits"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const SuiteRun read = read_with_python(dir.path(), summarise_json, run.out);
  ASSERT_EQ(read.exit_code, 0) << read.err << run.out;
  EXPECT_EQ(read.out,
            "iteration 1 of 2\n"
            "  suite ok 3 0\n"
            "iteration 1 ok\n"
            "iteration 2 of 2\n"
            "  suite ok 3 0\n"
            "iteration 2 ok\n"
            "scan_emits_file_drop_event 2 0\n"
            "sollo_download_appends_both_pending_when_both_exist 2 0\n"
            "sollo_download_appends_pending_commune 2 0\n"
            "stress ok 2 2 0\n");
}

}  // namespace
}  // namespace suite_selftests
