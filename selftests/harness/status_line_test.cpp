// The status line below the results on a terminal: what it says, where it is cut, when it shows.
#include "status_line.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_observer.hpp"
#include "fake_tests.hpp"
#include "formatters/pretty.hpp"
#include "run_state.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

using namespace std::chrono_literals;
using harness::TestDescAndFn;
using harness::detail::StatusLine;

constexpr std::string_view erase = "\x1b[K";

// Removes every status line drawing ("\r" up to and including "\x1b[K"), leaving what a
// reader of the finished screen sees.
std::string without_status(const std::string& text) {
  std::string result;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\r', from)) != std::string::npos;) {
    const std::size_t end = text.find(erase, at);
    if (end == std::string::npos) {
      break;
    }
    result.append(text, from, at - from);
    from = end + erase.size();
  }
  return result.append(text, from);
}

TEST(StatusLineText, NamesTheRunningTestsOldestFirstWithRoundedSeconds) {
  std::ostringstream out;
  StatusLine line(out, 120, 6);
  const auto t0 = StatusLine::Clock::now();
  line.started("listener_test", t0);
  line.started("download_test", t0 + 2500ms);
  EXPECT_EQ(line.text(t0 + 12900ms), "0/6 done, running: listener_test 13s, download_test 10s");
  line.finished("listener_test");
  line.finished("never_started");
  EXPECT_EQ(line.text(t0 + 13s), "1/6 done, running: download_test 10s");
  // A test run again keeps its place and its seconds from its first start.
  line.started("scan_test", t0 + 12s);
  line.retrying("download_test", 2);
  line.retrying("download_test", 3);
  EXPECT_EQ(line.text(t0 + 13s), "1/6 done, running: download_test (try 3) 10s, scan_test 1s");
  line.finished("download_test");
  EXPECT_EQ(line.text(t0 + 13s), "2/6 done, running: scan_test 1s");
  EXPECT_EQ(out.str(), "");
}

struct FitCase {
  const char* label;
  unsigned columns;
  std::vector<std::string> names;  // started a second apart, the last one now
  std::string expected;
};

std::string fit_case_name(const testing::TestParamInfo<FitCase>& row) {
  return row.param.label;
}

class StatusLineFit : public testing::TestWithParam<FitCase> {};

// The line never takes the terminal's last column: names are shortened to one length so that
// every test keeps its seconds, and only when even that cannot fit is the line cut at its end.
TEST_P(StatusLineFit, KeepsEverySecondsCountWithinTheWidth) {
  const FitCase& param = GetParam();
  std::ostringstream out;
  StatusLine line(out, param.columns, 6);
  const auto now = StatusLine::Clock::now();
  auto at = now - std::chrono::seconds(param.names.size() - 1);
  for (const std::string& name : param.names) {
    line.started(name, at);
    at += 1s;
  }
  const std::string text = line.text(now);
  EXPECT_EQ(text, param.expected);
  const std::size_t width = param.columns == 0 ? 79 : param.columns - 1;
  std::size_t characters = 0;
  for (const char c : text) {
    characters += (static_cast<unsigned char>(c) & 0xc0U) != 0x80U ? 1 : 0;
  }
  EXPECT_LE(characters, width);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLineFit,
    testing::Values(
        FitCase{"fits_as_it_is", 40, {"short", "tiny"}, "0/6 done, running: short 1s, tiny 0s"},
        FitCase{"one_name_cut", 31, {"a_rather_long_test_name"}, "0/6 done, running: a_rathe~ 0s"},
        // The short name keeps all of itself; only the long ones are cut, to one length.
        FitCase{"long_names_cut_to_one_length",
                50,
                {"listener_emits_status", "scan", "sollo_download_appends"},
                "0/6 done, running: liste~ 2s, scan 1s, sollo~ 0s"},
        // A cut never splits a character.
        FitCase{"cut_between_characters",
                27,
                {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
                "0/6 done, running: \xc3\xa9\xc3\xa9\xc3\xa9~ 0s"},
        FitCase{"unknown_width_is_80",
                0,
                {std::string(100, 'x')},
                "0/6 done, running: " + std::string(56, 'x') + "~ 0s"},
        // Too many tests for even two characters of each name: the end of the line goes.
        FitCase{"too_narrow_cut_at_the_end",
                30,
                {"aaa", "bbb", "ccc"},
                "0/6 done, running: a~ 2s, ..."}),
    fit_case_name);

TEST(StatusLineDrawing, RedrawsOverItselfAndErasesOnlyWhatWasDrawn) {
  std::ostringstream out;
  StatusLine line(out, 80, 1);
  const auto t0 = StatusLine::Clock::now();
  line.clear();
  line.draw(t0);  // nothing runs: nothing to draw
  EXPECT_EQ(out.str(), "");
  line.started("t", t0);
  line.draw(t0 + 1s);
  line.draw(t0 + 2s);
  line.clear();
  line.clear();
  EXPECT_EQ(out.str(), "\r0/1 done, running: t 1s\x1b[K\r0/1 done, running: t 2s\x1b[K\r\x1b[K");
}

void quick() {}
void sleeps() {
  std::this_thread::sleep_for(1300ms);
}

constexpr std::array timed_tests{
    TestDescAndFn{{"a_quick", false, std::nullopt}, quick},
    TestDescAndFn{{"b_sleeps", false, std::nullopt}, sleeps},
    TestDescAndFn{{"c_ignored", true, std::nullopt}, quick},
};

harness::detail::Environment terminal(const char* term) {
  harness::detail::Environment env;
  env.term = term;
  env.output_is_terminal = true;
  env.terminal_columns = 60;
  return env;
}

TEST(StatusLineRun, OnATerminalItFollowsTheRunAndIsGoneBeforeTheSummary) {
  const Outcome outcome =
      run_harness({"--color=never", "--test-threads", "3"}, timed_tests, terminal("xterm"));
  EXPECT_EQ(outcome.exit_code, 0);
  const std::string& out = outcome.out;
  // Both live tests are shown once started; the ignored one never is.
  EXPECT_NE(out.find("\r0/2 done, running: a_quick 0s, b_sleeps 0s\x1b[K"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\r1/2 done, running: b_sleeps 1s\x1b[K"), std::string::npos) << out;
  EXPECT_EQ(out.find("c_ignored 0s"), std::string::npos) << out;
  // Each result line and the summary are written on an erased line.
  EXPECT_NE(out.find("\r\x1b[Ktest b_sleeps ... ok\n"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.rfind(erase) + erase.size()).find("running:"), std::string::npos);
  EXPECT_EQ(normalise_parallel(without_status(out)),
            normalise_parallel(run_harness({"--test-threads", "3"}, timed_tests).out));
}

TEST(StatusLineRun, ASerialRunWritesWholeLinesBelowIt) {
  const Outcome outcome =
      run_harness({"--color=never", "--test-threads", "1", "a_"}, timed_tests, terminal("xterm"));
  EXPECT_EQ(normalise_time(outcome.out),
            R"(
running 1 test
)"
            "\r0/1 done, running: a_quick 0s\x1b[K\r\x1b[Ktest a_quick ... ok\n"
            R"(
test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out; finished in T

)");
}

TEST(StatusLineRun, ShowsTheTryOfATestThatRunsAgain) {
  const Outcome outcome =
      run_harness({"--color=never", "--retries", "1", "flaky"}, flaky_table(), terminal("xterm"));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_NE(outcome.out.find("\r0/1 done, running: flaky_once (try 2) 0s\x1b[K"), std::string::npos)
      << outcome.out;
}

struct NoStatusCase {
  std::vector<const char*> args;
  const char* term;
  bool output_is_terminal;
};

std::string no_status_case_name(const testing::TestParamInfo<NoStatusCase>& row) {
  const NoStatusCase& param = row.param;
  std::vector<const char*> words = param.args;
  words.push_back(*param.term == '\0' ? "empty_term" : param.term);
  words.push_back(param.output_is_terminal ? "tty" : "not_tty");
  return param_name(words);
}

class NoStatusLine : public testing::TestWithParam<NoStatusCase> {};

TEST_P(NoStatusLine, IsNeverDrawn) {
  const NoStatusCase& param = GetParam();
  harness::detail::Environment env = terminal(param.term);
  env.output_is_terminal = param.output_is_terminal;
  const Outcome outcome = run_harness(param.args, timed_tests, env);
  EXPECT_EQ(outcome.out.find(erase), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("running:"), std::string::npos) << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, NoStatusLine,
                         testing::Values(NoStatusCase{{"a_"}, "xterm", false},
                                         NoStatusCase{{"a_"}, "dumb", true},
                                         NoStatusCase{{"a_"}, "", true},
                                         NoStatusCase{{"-q", "a_"}, "xterm", true},
                                         NoStatusCase{{"--format=json", "a_"}, "xterm", true},
                                         NoStatusCase{{"--format=junit", "a_"}, "xterm", true},
                                         NoStatusCase{{"--list"}, "xterm", true}),
                         no_status_case_name);

// Once an interrupt's report begins, the process is ending: a tick, a test that ends (its CLI
// killed by the interrupt's clean-up) or the run's end draws nothing after the summary.
TEST(StatusLineAfterAnInterrupt, NothingIsWrittenAfterTheSummaryBegins) {
  std::ostringstream out;
  std::ostringstream err;
  harness::detail::FormatterConfig config;
  config.multithreaded = true;
  harness::detail::PrettyFormatter formatter(out, config);
  harness::detail::RunState state;
  state.total = 2;
  std::optional<StatusLine> status;
  status.emplace(out, 100, 2);
  harness::detail::ConsoleObserver observer(formatter, state, out, err, false, status);
  const harness::TestDesc first{"first_runs", false, std::nullopt};
  const harness::TestDesc second{"second_runs", false, std::nullopt};
  observer.on_test_start(first);
  observer.on_test_start(second);
  observer.on_tick();
  observer.report_interrupt(SIGINT);
  const std::string summary = out.str();
  ASSERT_NE(summary.find("run interrupted by SIGINT"), std::string::npos) << summary;

  observer.on_tick();
  harness::detail::CompletedTest ended{first, harness::detail::TestResult::failed, "killed\n"};
  ended.marks.push_back({{.opening = "TIMEOUT ", .joint = ": "}, "killed"});
  observer.on_test_completed(std::move(ended));
  observer.on_tick();
  EXPECT_FALSE(observer.end_run());
  EXPECT_EQ(out.str(), summary);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace harness_selftests
