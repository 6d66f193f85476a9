// Whole runs of the suite against the scripted zandle: the correct CLI passes, each fault fails
// with its exact message.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "runner/invocation.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the suite program as a child process, with a mode that selects how the scripted zandle
// behaves, and checks the exit code and the printed report. The table of cases pairs one mode with
// one test and states the failure text, or none when the test must pass; ScenarioCase runs each
// row with --exact and matches the text through report_pattern. WholeSuite runs the registry under
// various options and also counts CLI starts through a log file. The expected counts rest on a
// registry of ten tests, six live and four ignored, so adding or removing a test changes totals in
// several places.
struct SuiteRun {
  std::optional<std::int32_t> exit_code;
  std::string out;
  std::string err;
};

// Runs the suite built against the scripted zandle. The suite's own HOME and VRK_HOME are set to
// places that must not be used, to show that every run of the CLI gets its test's home instead.
SuiteRun run_suite(std::string_view mode, std::initializer_list<std::string_view> args,
                   std::string_view start_log = "") {
  runner::Invocation suite{fs::path(SCRIPTED_SUITE)};
  // The mode and the log path are meant for the CLI, but are set on the suite, which starts it.
  // Only the WholeSuite tests give a log path.
  suite.env("SCRIPTED_ZANDLE_MODE", mode)
      .env("SCRIPTED_ZANDLE_LOG", start_log)
      .env("HOME", "/nonexistent/suite-home")
      .env("USERPROFILE", "/nonexistent/suite-home")
      .env("VRK_HOME", "/nonexistent/suite-vrk")
      .env("VRK_TRAMPOLINE_GUARD", "0")
      .args(args)
      .time_limit(120s);
  // The exit code stays optional: an empty one equals neither 0 nor 101, so a suite that ended
  // without a code fails the checks of every test here.
  runner::CapturedRun run = suite.run();
  return {run.exit_code, std::move(run.out), std::move(run.err)};
}

// A regular expression for an expected report line: literal text, where {agent} stands for an
// agent name, {home} for a test home's path and {any} for any text on one line.
std::regex report_pattern(std::string_view expected) {
  // The characters with a meaning in a regular expression, braces included; '-' and '/' need no
  // escape outside a character class.
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // Here $& stands for the matched character, so each special one gets a backslash in front. This
  // turns {agent} into \{agent\}, the form in which the placeholders are looked up below; escaping
  // after the replacement would destroy the inserted expressions.
  std::string pattern = std::regex_replace(std::string(expected), special, R"(\$&)");
  // Each use is matched on its own: two {agent} in one text may match different names, and the
  // same holds for {home}. The dot in {any} does not match a line end, so {any} stays on one line.
  const std::pair<std::string_view, std::string_view> placeholders[] = {
      {R"(\{agent\})", "[a-z0-9]+-[0-9]+-[0-9]+"},
      {R"(\{home\})", R"(/[^\s"]+/file_drop_integration-[A-Za-z0-9]{6})"},
      {R"(\{any\})", ".*"},
  };
  for (const auto& [placeholder, replacement] : placeholders) {
    // Replaces until none is left, which ends because no replacement contains a placeholder. For
    // example, "{agent}-sollo" has become "\{agent\}-sollo" and now becomes
    // "[a-z0-9]+-[0-9]+-[0-9]+-sollo".
    for (std::size_t at; (at = pattern.find(placeholder)) != std::string::npos;) {
      pattern.replace(at, placeholder.size(), replacement);
    }
  }
  // The text must begin at the start of a line and be followed by a line end, so extra words
  // before or after it do not pass. An expected text that itself ends in a line end therefore
  // needs an empty line after it.
  return std::regex("\n" + pattern + "\n");
}

// One row of the table. The views refer to string literals, which live as long as the program.
struct Case {
  // Becomes part of the GoogleTest name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string_view name;
  // The value given to the scripted zandle in SCRIPTED_ZANDLE_MODE.
  std::string_view mode;
  // The full test name, since it is passed after --exact.
  std::string_view test;
  /// The failure message as the report shows it; empty when the test must pass.
  std::string_view failure;
};

// The names of the live tests as the registry spells them; they serve both as filter and as text
// to find in the report. ListShowsTheTenNames repeats them as literals, so a renamed test must be
// changed there too.
constexpr std::string_view scan = "scan_emits_file_drop_event";
constexpr std::string_view signoff = "signoff_listener_exits_zero";
constexpr std::string_view stale = "stale_signoff_md_does_not_kill_fresh_live_start";
constexpr std::string_view init_stale = "listener_emits_init_stale_signoff_status_for_stale_file";
constexpr std::string_view commune_download = "sollo_download_appends_pending_commune";
constexpr std::string_view both_download = "sollo_download_appends_both_pending_when_both_exist";
constexpr std::string_view context_path =
    "{home}/.vrk/sollos/tracked/agents/{agent}/live_context.md";

// A mode can appear with several tests, since a fault that breaks one may not matter to another:
// exit-1 fails the scan but passes both stale tests. In raw strings, \n and \" are two characters
// each, as the report prints quoted bodies; in ordinary strings \n is a real line end. A text
// ending in {any} pins only the start of a longer message, up to the end of that line.
const Case cases[] = {
    // The correct CLI passes every live test.
    {"correct_scan", "correct", scan, ""},
    {"correct_signoff", "correct", signoff, ""},
    {"correct_stale", "correct", stale, ""},
    {"correct_init_stale", "correct", init_stale, ""},
    {"correct_commune_download", "correct", commune_download, ""},
    {"correct_both_download", "correct", both_download, ""},

    // Exit codes.
    {"exit_1_scan", "exit-1", scan,
     "assertion `left == right` failed: listener should exit 0 (PULSE_TRIGGER or signoff); got "
     "code=Some(1) stderr=\n  left: Some(1)\n right: Some(0)"},
    {"killed_signoff", "killed-by-signal", signoff,
     "assertion `left == right` failed: signoff teardown MUST exit 0 (D10 + D12 + SC5); got "
     "code=None stderr=signoff dropped\n\n  left: None\n right: Some(0)"},
    {"exit_1_stale_passes", "exit-1", stale, ""},
    {"exit_1_init_stale_passes", "exit-1", init_stale, ""},
    {"exit_1_both_download", "exit-1", both_download,
     "assertion `left == right` failed: sollo-download exit 0; stdout=## Pending Commune "
     "(written {any}"},
    {"hangs_commune_download", "hangs", commune_download,
     "assertion `left == right` failed: sollo-download MUST exit 0 (Pending append makes payload "
     "Some); got code=None stdout= stderr=hanging\n\n  left: None\n right: Some(0)"},

    // The listener's events.
    {"no_event_scan", "no-event", scan,
     "expected a file_drop kind=commune EVENT in {agent}-sollo's spool; got 0 bodies: []"},
    {"delivered_event_signoff", "event-delivered", signoff,
     "expected file_drop kind=signoff EVENT in {agent}-sollo's spool; bodies=[]"},
    {"single_quotes_scan", "event-single-quotes", scan,
     R"(expected a file_drop kind=commune EVENT in {agent}-sollo's spool; got 1 bodies: ["<event type='file_drop' kind='commune'/>"])"},
    {"wrong_kind_scan", "event-wrong-kind", scan,
     R"(expected a file_drop kind=commune EVENT in {agent}-sollo's spool; got 1 bodies: ["<event type=\"file_drop\" kind=\"other\">a \"quoted\"\nline\\</event>"])"},

    // The signoff confirmation.
    {"no_confirmation_signoff", "no-confirmation", signoff,
     "expected 'signoff dropped' confirmation on stderr; got: done\n"},
    {"capitalised_confirmation_signoff", "capitalised-confirmation", signoff,
     "expected 'signoff dropped' confirmation on stderr; got: Signoff dropped\n"},

    // The stale signoff.
    {"stale_as_live_stale", "stale-taken-as-live", stale,
     "listener exited via normal-flow signoff teardown — init-stale discriminator did NOT "
     "suppress the soft-stop. stdout= stderr=signoff dropped\n"},
    {"stale_as_live_init_stale", "stale-taken-as-live", init_stale,
     "stderr missing `INIT-STALE-SIGNOFF:{agent}` — listener init-stale discriminator did not "
     "fire. code=Some(0) stdout= stderr=signoff dropped\n"},
    {"both_branches_init_stale", "both-branches", init_stale,
     "both INIT-STALE-SIGNOFF and `signoff dropped` present — discriminator branches are not "
     "mutually exclusive. stderr=INIT-STALE-SIGNOFF:{agent}\nsignoff dropped\n"},
    {"both_branches_stale", "both-branches", stale,
     "listener exited via normal-flow signoff teardown — init-stale discriminator did NOT "
     "suppress the soft-stop. stdout= stderr=INIT-STALE-SIGNOFF:{agent}\nsignoff dropped\n"},
    {"pending_marker_stale", "pending-marker", stale,
     "stdout still emits the deprecated `<zandle_pending_signoff>` marker. "
     "stdout=<zandle_pending_signoff>stale</zandle_pending_signoff>\n"},
    {"pending_marker_init_stale_passes", "pending-marker", init_stale, ""},
    {"blank_after_colon_init_stale", "init-stale-with-blank", init_stale,
     "stderr missing `INIT-STALE-SIGNOFF:{agent}` — listener init-stale discriminator did not "
     "fire. code=Some(0) stdout= stderr=INIT-STALE-SIGNOFF: {agent}\n"},

    // The context download.
    {"prints_nothing_commune_download", "download-prints-nothing", commune_download,
     "expected mtime-shaped Pending Commune header on stdout; got: "},
    {"prints_nothing_both_download", "download-prints-nothing", both_download,
     "missing Pending Commune mtime header"},
    {"signoff_first_both_download", "download-signoff-first", both_download,
     "commune must precede signoff in append order (D11); commune@73 signoff@0 stdout=## Pending "
     "Signoff (written {any}"},
    {"context_reversed_both_download", "download-context-reversed", both_download,
     R"(on-disk commune must precede signoff: "## Pending Signoff (written {any})\n\nsignoff body two\n\n## Pending Commune (written {any})\n\ncommune body one\n\n")"},
    {"deletes_drops_commune_download", "download-deletes-drops", commune_download,
     "D-E-01: drop file must persist post-run (sollo-download is read-only); expected at "
     "{home}/work/.claude/{agent}-commune.md"},
    {"deletes_drops_both_download", "download-deletes-drops", both_download,
     "D-E-01: commune drop must persist: {home}/work/.claude/{agent}-commune.md"},
    {"no_context_commune_download", "download-no-context-file", commune_download,
     "on-disk context file must be created at {home}/.vrk/sollos/tracked/agents/{agent}/"
     "live_context.md; VRK_HOME contents under {home}/.vrk = []"},
    {"no_context_both_download", "download-no-context-file", both_download,
     "on-disk context file must be created: {home}/.vrk/sollos/tracked/agents/{agent}/"
     "live_context.md"},
    {"context_directory_commune_download", "download-context-is-directory", commune_download,
     "cannot read {home}/.vrk/sollos/tracked/agents/{agent}/live_context.md: Is a directory"},
    {"context_invalid_utf8_commune_download", "download-context-invalid-utf8", commune_download,
     "{home}/.vrk/sollos/tracked/agents/{agent}/live_context.md: stream did not contain valid "
     "UTF-8"},
};

class ScenarioCase : public ::testing::TestWithParam<Case> {};

// Checks three things for each row: the exit code, the test's own result line, and then either the
// summary or the failure text.
TEST_P(ScenarioCase, SuiteReportsTheExpectedOutcome) {
  const Case& c = GetParam();
  const SuiteRun run = run_suite(c.mode, {"--exact", c.test});
  if (c.failure.empty()) {
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("test " + std::string(c.test) + " ... ok\n"), std::string::npos)
        << run.out;
    // Shows that the test really ran: a misspelt name would match nothing and still exit with 0.
    // One of the ten tests is selected, which leaves nine filtered out.
    EXPECT_NE(
        run.out.find("test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 9 filtered out"),
        std::string::npos)
        << run.out;
    return;
  }
  // 101 is the harness's code for a run with failed tests, so a crash of the suite or another
  // error code is not taken for the expected failure.
  EXPECT_EQ(run.exit_code, 101) << run.out;
  EXPECT_NE(run.out.find("test " + std::string(c.test) + " ... FAILED\n"), std::string::npos)
      << run.out;
  // Searches the whole report, because the failure text stands between other sections.
  EXPECT_TRUE(std::regex_search(run.out, report_pattern(c.failure)))
      << "expected the report to carry:\n"
      << c.failure << "\n--- report ---\n"
      << run.out;
}

INSTANTIATE_TEST_SUITE_P(ScriptedZandle, ScenarioCase, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                           // GoogleTest needs a std::string here, so the view is copied.
                           return std::string(param_info.param.name);
                         });

// Whole runs: what the harness does with the registry, and that the CLI is started once per
// live test and never for the placeholders.
class WholeSuite : public ::testing::Test {
 protected:
  // Counts the lines of the log, one for each start of the CLI. If no CLI ran, the file may not
  // exist; the stream then fails to open, the loop ends at once and the result is 0, which the
  // tests without starts rely on.
  std::size_t starts() const {
    std::ifstream in(log_);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
      ++lines;
    }
    return lines;
  }
  // Returns a temporary string. Passed straight to run_suite it outlives the call, but a
  // string_view to it must not be kept longer.
  std::string log() const { return log_.string(); }
  // Removing a file that does not exist is not an error, so this also suits runs that never
  // started the CLI.
  void TearDown() override { fs::remove(log_); }

 private:
  // The process id and the test name keep logs apart when tests run at the same time, where shared
  // lines would spoil the counts. GoogleTest sets the current test before it builds the fixture,
  // so its name is available to this initialiser.
  fs::path log_ =
      fs::temp_directory_path() / ("scenarios_test_starts_" + std::to_string(::getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// Each entry includes the line end, so the reason must be complete with nothing after it.
constexpr std::string_view ignored_lines[] = {
    "test wrapper_consume_happy_path ... ignored, HARNESS GAP: requires WrapperState test-double + "
    "stub claude bin; tuple contract locked by Plan 02 file_drop_handler_tests (unit)\n",
    "test wrapper_kind_validation_rejects_rogue_kind ... ignored, kind whitelist canonically "
    "covered by Plan 02 file_drop_handler_tests::H\n",
    "test wrapper_path_validation_rejects_non_claude_dir ... ignored, path containment "
    "canonically covered by Plan 02 file_drop_handler_tests::G\n",
    "test wrapper_retains_on_exit_nonzero ... ignored, HARNESS GAP: requires WrapperState "
    "test-double + stub claude bin; retain decision locked by Plan 02 unit tests\n",
};

// The counts must agree: 6 passed and 4 ignored make the 10 tests announced, and 6 starts mean one
// for each live test. The search stops before the duration, which differs from run to run.
TEST_F(WholeSuite, PlainRunPassesTheSixLiveTestsAndReportsTheFourPlaceholdersIgnored) {
  const SuiteRun run = run_suite("correct", {}, log());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("running 10 tests\n"), std::string::npos) << run.out;
  for (const std::string_view line : ignored_lines) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  EXPECT_NE(run.out.find("test result: ok. 6 passed; 0 failed; 4 ignored; 0 measured; 0 filtered "
                         "out; finished in "),
            std::string::npos)
      << run.out;
  EXPECT_EQ(starts(), 6U);
}

// With --ignored only the four placeholders run, and the six live tests count as filtered out. No
// start in the log shows that the placeholder bodies pass without calling the CLI.
TEST_F(WholeSuite, IgnoredRunPassesThePlaceholdersWithoutStartingTheCli) {
  const SuiteRun run = run_suite("correct", {"--ignored"}, log());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("test result: ok. 4 passed; 0 failed; 0 ignored; 0 measured; 6 filtered "
                         "out;"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(starts(), 0U);
}

TEST_F(WholeSuite, AFilterThatMatchesNothingRunsNothingAndSucceeds) {
  // The failing mode makes a broken filter visible: if tests ran in spite of it, some would fail
  // and the log would hold starts.
  const SuiteRun run = run_suite("exit-1", {"no_test_has_this_name"}, log());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("running 0 tests\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 10 "
                         "filtered out;"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(starts(), 0U);
}

// The two stale tests accept exit code 1, as their rows in the table show, so 2 pass and 4 fail.
TEST_F(WholeSuite, FailingTestsDoNotStopTheOthersAndTheRunFails) {
  const SuiteRun run = run_suite("exit-1", {}, log());
  EXPECT_EQ(run.exit_code, 101) << run.out;
  EXPECT_NE(run.out.find("test result: FAILED. 2 passed; 4 failed; 4 ignored; 0 measured; 0 "
                         "filtered out;"),
            std::string::npos)
      << run.out;
  // The names stand in alphabetical order, and the empty line at the end shows that no fifth test
  // is listed.
  EXPECT_NE(run.out.find("\nfailures:\n    scan_emits_file_drop_event\n    "
                         "signoff_listener_exits_zero\n    "
                         "sollo_download_appends_both_pending_when_both_exist\n    "
                         "sollo_download_appends_pending_commune\n\n"),
            std::string::npos)
      << run.out;
  // All six live tests still started the CLI, so no failure cut the run short.
  EXPECT_EQ(starts(), 6U);
}

TEST_F(WholeSuite, ListShowsTheTenNames) {
  const SuiteRun run = run_suite("correct", {"--list"}, log());
  EXPECT_EQ(run.exit_code, 0);
  // Compares the whole output, so an extra line also fails. The ignored tests are listed like the
  // others, without their reasons.
  EXPECT_EQ(run.out,
            "listener_emits_init_stale_signoff_status_for_stale_file: test\n"
            "scan_emits_file_drop_event: test\n"
            "signoff_listener_exits_zero: test\n"
            "sollo_download_appends_both_pending_when_both_exist: test\n"
            "sollo_download_appends_pending_commune: test\n"
            "stale_signoff_md_does_not_kill_fresh_live_start: test\n"
            "wrapper_consume_happy_path: test\n"
            "wrapper_kind_validation_rejects_rogue_kind: test\n"
            "wrapper_path_validation_rejects_non_claude_dir: test\n"
            "wrapper_retains_on_exit_nonzero: test\n"
            "\n"
            "10 tests, 0 benchmarks\n");
  // Listing must not run a test body, so the CLI is never started.
  EXPECT_EQ(starts(), 0U);
}

}  // namespace
