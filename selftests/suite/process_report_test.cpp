// Processes that tests record: how an ending reads, the block after a failure's message and notes,
// the TIMEOUT line, --show-output, and the same facts in JSON and JUnit read by real parsers;
// through the harness run in-process on tables of this file's own.
#include "support/process_report.hpp"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "harness/annotations.hpp"
#include "harness/check.hpp"
#include "harness/harness.hpp"
#include "suite_process.hpp"
#include "support/temp_dir.hpp"

namespace suite_selftests {
namespace {

using namespace std::chrono_literals;
using suite::ProcessEnd;

// The defaults are replaced in every run; exit_code starts at -1, which is neither the 0 nor the
// 101 that these tests know from the harness.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// `args` is taken by value, so the program name can be put in front, where test_main expects it as
// in argv, without touching the caller's list. Both reports go to string streams, which lets a
// test compare the whole of stderr and search stdout.
Outcome run_harness(std::vector<const char*> args, std::span<const harness::TestDescAndFn> tests) {
  args.insert(args.begin(), "./file_drop_integration");
  std::ostringstream out;
  std::ostringstream err;
  const int code = harness::test_main(args, tests, out, err);
  return Outcome{code, out.str(), err.str()};
}

TEST(ProcessEnding, SaysHowTheProcessEnded) {
  // The braces of `end` give, in order: exit code, signal, whether the limit was reached, time
  // taken, limit, and last whether the limit is the expected end, which is left out where it does
  // not matter.
  struct Case {
    ProcessEnd end;
    std::string_view text;
  };
  // Times are rounded to two decimals, so 5ms reads 0.01 s and 2ms reads 0.00 s, while a limit
  // drops its trailing zeros: 15000ms is 15 s, 500ms is 0.5 s. A reached limit takes precedence
  // over the signal: those rows carry signal 9, yet the text names the limit and not the kill. A
  // signal without a known name, such as 200, keeps its bare number.
  const Case cases[] = {
      {{3, std::nullopt, false, 1240ms, 15000ms}, "exited with 3 after 1.24 s"},
      {{0, std::nullopt, false, 5ms, std::nullopt}, "exited with 0 after 0.01 s"},
      {{-1, std::nullopt, false, 0ms, std::nullopt}, "exited with -1 after 0.00 s"},
      {{std::nullopt, 11, false, 400ms, 15000ms}, "killed by signal 11 (SIGSEGV) after 0.40 s"},
      {{std::nullopt, 6, false, 2ms, std::nullopt}, "killed by signal 6 (SIGABRT) after 0.00 s"},
      {{std::nullopt, 200, false, 1s, std::nullopt}, "killed by signal 200 after 1.00 s"},
      {{std::nullopt, 9, true, 15001ms, 15000ms}, "still running at the 15 s limit: killed"},
      // A limit that is the expected end is the ordinary end; any other end is told as ever.
      {{std::nullopt, 9, true, 15001ms, 15000ms, true},
       "stopped at the 15 s limit, as the test expects"},
      {{0, std::nullopt, false, 2s, 15000ms, true}, "exited with 0 after 2.00 s"},
      {{std::nullopt, 9, true, 502ms, 500ms}, "still running at the 0.5 s limit: killed"},
      // A program that outlived SIGKILL at the limit has no status at all.
      {{std::nullopt, std::nullopt, true, 10s, 10000ms}, "still running at the 10 s limit: killed"},
      {{std::nullopt, std::nullopt, false, 2s, std::nullopt},
       "ended without an exit status after 2.00 s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(suite::describe(c.end), c.text);
  }
}

// 70 * 1024 bytes and a line end make 71681 bytes, more than the block shows of one stream, so the
// middle has to be cut.
const std::string long_output = std::string(70 * 1024, 'x') + "\n";

// The message shows stderr whole; stdout is shown only in the block.
void exits_3_and_fails() {
  // The missing line end is deliberate: the block must add one, or the STDERR heading would run on
  // from the last line of stdout.
  const std::string out = "first line\nno line end";
  const std::string err = "unknown command\n";
  suite::record_process("'/x/build=release/zandle' 'poll'",
                        {3, std::nullopt, false, 1240ms, 15000ms}, out, err);
  // Noted before the check fails, yet reported after the failure's message, as `a_block` expects.
  harness::note("note: a note");
  FDI_CHECK(false, "no exit 0; stderr={}", err);
}

// A second run of the test is shown after the first; its long stdout within the bound.
void two_runs_and_fails() {
  // With both streams empty, the block puts "(empty)" in their headings instead of leaving blank
  // sections.
  suite::record_process("'a'", {std::nullopt, 11, false, 400ms, std::nullopt}, std::string(),
                        std::string());
  // This stderr does not occur in the failure's message, so the block has to print it in full,
  // unlike that of `exits_3_and_fails`.
  suite::record_process("'b' 'c d'", {std::nullopt, 9, true, 15002ms, 15000ms}, long_output,
                        "late\n");
  // A plain exception rather than a failed FDI_CHECK: its what() text becomes the message above
  // the block.
  throw std::runtime_error("second run failed");
}

void times_out_and_passes() {
  suite::record_process("'sleep' '99'", {std::nullopt, 9, true, 10001ms, 10000ms},
                        std::string("waiting\n"), std::string());
  // Neither the reached limit nor the leak fails the test; it still counts as ok, with one line
  // for each on stderr.
  suite::mark_leaky("left a process behind");
}

// Two failures and one pass. The letters follow the table's order, and the runs use one thread, so
// the order of the report's sections and of the stderr lines is fixed.
constexpr std::array process_tests{
    harness::TestDescAndFn{{"a_exits_3_and_fails", false, std::nullopt}, exits_3_and_fails},
    harness::TestDescAndFn{{"b_two_runs_and_fails", false, std::nullopt}, two_runs_and_fails},
    harness::TestDescAndFn{{"c_times_out_and_passes", false, std::nullopt}, times_out_and_passes},
};

// Message, blank line, note, blank line, then the block. The newline after "no line end" is the
// one the block adds.
const std::string a_block =
    "no exit 0; stderr=unknown command\n\n"
    "note: a note\n"
    "\n"
    "ran: '/x/build=release/zandle' 'poll'\n"
    "ended: exited with 3 after 1.24 s\n"
    "--- STDOUT ---\n"
    "first line\n"
    "no line end\n"
    "--- STDERR (shown in the message) ---\n";

// Starts with a blank line, because a passing test has no message or notes above its block.
const std::string c_block =
    "\nran: 'sleep' '99'\n"
    "ended: still running at the 10 s limit: killed\n"
    "--- STDOUT ---\n"
    "waiting\n"
    "--- STDERR (empty) ---\n";

TEST(ProcessBlock, FollowsTheMessageAndNotesOfAFailureOnly) {
  const Outcome outcome = run_harness({"--test-threads", "1"}, process_tests);
  EXPECT_EQ(outcome.exit_code, 101);
  // Joining the next test's heading to `a_block` proves that nothing follows the block, in
  // particular no second copy of the stderr text.
  EXPECT_NE(outcome.out.find(a_block + "\n---- b_two_runs_and_fails stdout ----\n"),
            std::string::npos)
      << outcome.out.substr(0, 2000);
  // Records appear in the order they were made, a blank line apart. The text stops after a few
  // x's, where the long stdout begins.
  const std::string b_start =
      "second run failed\n"
      "\n"
      "ran: 'a'\n"
      "ended: killed by signal 11 (SIGSEGV) after 0.40 s\n"
      "--- STDOUT (empty) ---\n"
      "--- STDERR (empty) ---\n"
      "\n"
      "ran: 'b' 'c d'\n"
      "ended: still running at the 15 s limit: killed\n"
      "--- STDOUT ---\n"
      "xxxx";
  EXPECT_NE(outcome.out.find(b_start), std::string::npos) << outcome.out.substr(0, 2000);
  // Of the 71681 bytes, 65536 (64 KiB) are shown and 71681 - 65536 = 6145 are left out. The x's on
  // both sides of the marker show that the cut is in the middle; a change to `long_output` or to
  // the bound changes this number.
  EXPECT_NE(outcome.out.find("xx\n[\u2026 6145 bytes not shown \u2026]\nxx"), std::string::npos);
  // The end of stdout survives the cut with its own line end, so no second one is added before the
  // heading.
  EXPECT_NE(outcome.out.find("xx\n--- STDERR ---\nlate\n\n\nfailures:"), std::string::npos);
  // Without --show-output a passing test shows no block, but its timeout is named on stderr.
  EXPECT_EQ(outcome.out.find("'sleep'"), std::string::npos);
  // Compared whole, so an extra line would fail too: the crash of 'a' and the exit with 3 get
  // none. For one test, TIMEOUT comes before LEAK.
  EXPECT_EQ(outcome.err,
            "TIMEOUT b_two_runs_and_fails: still running at the 15 s limit: killed: 'b' 'c d'\n"
            "TIMEOUT c_times_out_and_passes: still running at the 10 s limit: killed: 'sleep' "
            "'99'\n"
            "LEAK c_times_out_and_passes: left a process behind\n");
}

TEST(ProcessBlock, ShowOutputShowsAPassingTestsBlockInTheSuccesses) {
  const Outcome outcome = run_harness({"--test-threads", "1", "--show-output"}, process_tests);
  EXPECT_NE(outcome.out.find("\nsuccesses:\n\n---- c_times_out_and_passes stdout ----\n" + c_block +
                             "\n\nsuccesses:\n    c_times_out_and_passes\n"),
            std::string::npos)
      << outcome.out;
}

// python3 running `script` on a file that holds `text`.
SuiteRun python_on(const std::string& script, const std::string& text) {
  // `dir` stays in scope until python has finished with the file in it.
  const suite::TempDir dir("process_report-");
  return read_with_python(dir.path(), script, text);
}

TEST(ProcessBlock, JsonEventsCarryTheFactsAsFields) {
  const Outcome outcome = run_harness({"--format", "json", "--test-threads", "1"}, process_tests);
  const std::string script = R"(import json, sys
events = {e["name"]: e for e in map(json.loads, open(sys.argv[1])) if e.get("type") == "test" and e["event"] != "started"}
a, b, c = events["a_exits_3_and_fails"], events["b_two_runs_and_fails"], events["c_times_out_and_passes"]
assert a["processes"] == [{"command": "\u0027/x/build=release/zandle\u0027 \u0027poll\u0027", "ending": "exited with 3 after 1.24 s", "exit_code": 3, "signal": None, "timed_out": False, "elapsed": 1.24, "stdout": "first line\nno line end", "stderr": "unknown command\n"}], a
assert "timed_out" not in a and a["stdout"].endswith("--- STDERR (shown in the message) ---\n"), a
first, second = b["processes"]
assert (first["exit_code"], first["signal"], first["timed_out"]) == (None, 11, False), first
assert (second["ending"], second["signal"], second["timed_out"]) == ("still running at the 15 s limit: killed", 9, True), second
assert b["timed_out"] is True and len(second["stdout"]) < 70 * 1024 and second["stderr"] == "late\n", b
assert c == {"type": "test", "name": "c_times_out_and_passes", "event": "ok", "leaky": True, "timed_out": True}, c
)";
  const SuiteRun checked = python_on(script, outcome.out);
  // A failed assert makes python exit non-zero, with the offending event in the traceback on its
  // stderr.
  EXPECT_EQ(checked.exit_code, 0) << checked.err << outcome.out;
}

TEST(ProcessBlock, JunitFailureTextHoldsTheBlockAndSystemErrTheTimeoutAndLeakLines) {
  const Outcome outcome = run_harness({"--format", "junit", "--test-threads", "1"}, process_tests);
  const std::string script = R"(import sys, xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot().find("testsuite")
failure = suite.find("testcase[@name=\u0027a_exits_3_and_fails\u0027]/failure")
assert failure.text.endswith("\n\nran: \u0027/x/build=release/zandle\u0027 \u0027poll\u0027\nended: exited with 3 after 1.24 s\n--- STDOUT ---\nfirst line\nno line end\n--- STDERR (shown in the message) ---\n"), failure.text
assert [child.tag for child in suite][-2:] == ["system-out", "system-err"]
lines = suite.find("system-err").text.splitlines()
assert lines == ["TIMEOUT b_two_runs_and_fails: still running at the 15 s limit: killed: \u0027b\u0027 \u0027c d\u0027", "TIMEOUT c_times_out_and_passes: still running at the 10 s limit: killed: \u0027sleep\u0027 \u002799\u0027", "LEAK c_times_out_and_passes: left a process behind"], lines
)";
  const SuiteRun checked = python_on(script, outcome.out);
  EXPECT_EQ(checked.exit_code, 0) << checked.err << outcome.out;
}

// A listener that is right runs until the limit, which the test expects: the ordinary end, with
// no TIMEOUT line, though the JSON event still tells that the limit was reached. The same test's
// run that ends by itself is told as any other.
void runs_to_its_expected_end() {
  // The same ending as a timeout, signal 9 and limit reached, except for the last flag, which
  // alone makes it the ordinary end.
  suite::record_process("'listen'", {std::nullopt, 9, true, 15001ms, 15000ms, true}, std::string(),
                        std::string());
}

void exits_before_its_expected_end() {
  // The flag is set here too but has no effect, because the process exited by itself at 200ms,
  // well before the limit.
  suite::record_process("'listen'", {1, std::nullopt, false, 200ms, 15000ms, true}, std::string(),
                        std::string("gave up\n"));
  FDI_CHECK(false, "exited early");
}

constexpr std::array expected_end_tests{
    harness::TestDescAndFn{{"d_runs_to_its_expected_end", false, std::nullopt},
                           runs_to_its_expected_end},
    harness::TestDescAndFn{{"e_exits_before_its_expected_end", false, std::nullopt},
                           exits_before_its_expected_end},
};

TEST(ProcessBlock, ALimitThatIsTheExpectedEndIsNoTimeout) {
  const Outcome pretty = run_harness({"--test-threads", "1"}, expected_end_tests);
  // Empty although d reached its limit; the same record without the flag would give a TIMEOUT
  // line, as c's does.
  EXPECT_EQ(pretty.err, "");
  EXPECT_NE(pretty.out.find("\nran: 'listen'\nended: exited with 1 after 0.20 s\n"),
            std::string::npos)
      << pretty.out;

  // --show-output is needed for the passing d: without it, its event would have no "processes" to
  // check.
  const Outcome json =
      run_harness({"--format", "json", "--test-threads", "1", "--show-output"}, expected_end_tests);
  // d keeps "timed_out" and gains "expected_end", so a reader can tell it from a real timeout. e
  // has neither field, since its limit was never reached.
  const std::string script = R"(import json, sys
events = {e["name"]: e for e in map(json.loads, open(sys.argv[1])) if e.get("type") == "test" and e["event"] != "started"}
d, e = events["d_runs_to_its_expected_end"], events["e_exits_before_its_expected_end"]
assert (d["event"], d["timed_out"], d["expected_end"]) == ("ok", True, "limit"), d
assert [(p["ending"], p["timed_out"]) for p in d["processes"]] == [("stopped at the 15 s limit, as the test expects", True)], d
assert e["event"] == "failed" and "timed_out" not in e and "expected_end" not in e, e
)";
  const SuiteRun checked = python_on(script, json.out);
  EXPECT_EQ(checked.exit_code, 0) << checked.err << json.out;
}

}  // namespace
}  // namespace suite_selftests
