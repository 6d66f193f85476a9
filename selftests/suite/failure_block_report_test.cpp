// What ran and how it ended, in the machine-readable reports of whole suite runs: the JSON events
// read by python3's json, the JUnit document read by xmllint against the JUnit schema.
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

// Runs the scripted suite against a CLI that does nothing and hangs, then checks what the JSON and
// JUnit reports say about the run stopped at its limit. Each test starts a whole suite process
// with this one test selected by exact name, requires exit code 101, and hands the captured stdout
// to an outside parser working in a temporary directory. The name also finds the testcase in the
// JUnit document and the line on stderr.
constexpr std::string_view download = "sollo_download_appends_pending_commune";

TEST(FailureBlockReport, JsonEventOfARunStoppedAtItsLimitCarriesTheRunsFacts) {
  const auto run =
      run_scripted_suite({{"SCRIPTED_ZANDLE_MODE", "does-nothing+stderr-chatter+hangs"}},
                         {"--format", "json", "--exact", download});
  ASSERT_EQ(run.exit_code, 101) << run.out << run.err;
  const suite::TempDir dir("failure_block_report-");
  // The unpacking of processes into one name is itself a check: it raises unless the event lists
  // exactly one process. A failed assert makes python exit nonzero, which the last expectation
  // reports. Since the script is a raw string literal, a closing parenthesis directly followed by
  // a double quote would end it early.
  const SuiteRun checked = read_with_python(dir.path(), R"(import json, re, sys
failed = [e for e in map(json.loads, open(sys.argv[1])) if e["type"] == "test" and e["event"] == "failed"]
assert len(failed) == 1, failed
event = failed[0]
assert event["timed_out"] is True, event
[process] = event["processes"]
assert re.fullmatch(r"cd '[^']*/work' && HOME=\S+ USERPROFILE=\S+ VRK_HOME=\S+ VRK_TRAMPOLINE_GUARD=1 '[^']*/scripted_zandle' 'live' 'sollo-download' 'ctxd-[0-9-]+'", process["command"]), process
assert process["ending"] == "still running at the 10 s limit: killed", process
assert (process["exit_code"], process["signal"], process["timed_out"]) == (None, 9, True), process
assert process["elapsed"] >= 10, process
assert (process["stdout"], process["stderr"]) == ("", "zandle: warning: context cache is cold\n"), process
# The message showed stderr, so the block does not repeat it; the field still carries it.
assert event["stdout"].endswith("\n--- STDOUT (empty) ---\n--- STDERR (shown in the message) ---\n"), event
)",
                                            run.out);
  EXPECT_EQ(checked.exit_code, 0) << checked.err << run.out;
}

TEST(FailureBlockReport, JunitCarriesTheBlockInTheFailureAndTheTimeoutInSystemErr) {
  const auto run = run_scripted_suite({{"SCRIPTED_ZANDLE_MODE", "does-nothing+hangs"}},
                                      {"--format", "junit", "--exact", download});
  ASSERT_EQ(run.exit_code, 101) << run.out << run.err;
  const suite::TempDir dir("failure_block_report-");
  const XmlDocument doc(dir.path(), run.out);
  EXPECT_EQ(doc.schema_errors(), "") << run.out;
  // The name holds no quote, so it can stand inside the single-quoted XPath literal as it is.
  const std::string text =
      doc.xpath("string(//testcase[@name='" + std::string(download) + "']/failure)");
  EXPECT_NE(text.find("\n\nran: cd '"), std::string::npos) << text;
  EXPECT_TRUE(
      text.ends_with("\nended: still running at the 10 s limit: killed\n"
                     "--- STDOUT (empty) ---\n--- STDERR (empty) ---\n"))
      << text;
  // The line the suite writes on stderr, and nothing else.
  const std::string system_err = doc.xpath("string(/testsuites/testsuite/system-err)");
  EXPECT_TRUE(system_err.starts_with("TIMEOUT " + std::string(download) +
                                     ": still running at the 10 s limit: killed: cd '"))
      << system_err;
  // Equality with the whole of stderr turns the prefix check above into one on everything the
  // suite wrote there.
  EXPECT_EQ(system_err, run.err);
}

}  // namespace
}  // namespace suite_selftests
