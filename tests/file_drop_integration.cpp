// End-to-end tests of zandle's file-drop feature: the fixtures the tests are written in, the ten
// tests in the order of the feature's story, and their registry; main is in main.cpp.
//
// - Each live test lays out a TestHome, names its agent, writes its drops into <home>/work, runs
//   one zandle command with a time limit and judges the run in a fixed order of checks; the first
//   failed check ends the test with its message. The four wrapper tests are placeholders,
//   registered as ignored with their reasons.
// - Check messages are string literals, kept word for word (ids such as "D-E-01" included): users
//   search CI logs for them, and selftests/check_coverage/check_coverage_test.cpp lists every
//   check that the live tests make and requires, for each, a scripted fault whose report fails
//   at exactly that message. A helper that checks for its caller takes the caller's words as a
//   harness::FixedText, so that its calls stay apart there.
// - A test function is a line "void NAME() {"; the build finds each one there to give its
//   position in `--list --format json` (tests/test_positions.cmake), and a registered name
//   without one stops the build.
// - Everything the CLI leaves is hostile: what it wrote is read only from the held home, one
//   name at a time and never through a link (support/below.hpp); what could not be read is
//   reported as a note after the failure message.
// - The mechanism lives in support/: the test home (test_home), what a failure shows of a CLI
//   run (process_report), the spool reader (spool), the held-home look-ups (below), the entries
//   the set-up makes in held directories (held_dir), files, text and the choice of the CLI's
//   path (cli_path).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/escape.hpp"
#include "file_drop_fixtures.hpp"
#include "harness/annotations.hpp"
#include "harness/check.hpp"
#include "harness/current_test.hpp"
#include "harness/debug.hpp"
#include "harness/quoted.hpp"
#include "runner/invocation.hpp"
#include "support/below.hpp"
#include "support/cli_path.hpp"
#include "support/files.hpp"
#include "support/interrupt_tracker.hpp"
#include "support/leak_policy.hpp"
#include "support/process_report.hpp"
#include "support/spool.hpp"
#include "support/temp_dir.hpp"
#include "support/test_home.hpp"
#include "support/text.hpp"
#include "test_positions.hpp"

namespace file_drop {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness::debug;
using harness::debug_view;
using suite::contains;

// ---------------------------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------------------------

std::string settings_text(std::string_view cli) {
  // After the slash transform no backslash is left, so an ordinary path comes out byte for byte
  // unchanged; a quote, a control character or a byte that is not UTF-8 is escaped or replaced.
  const std::string path = base::escape_json(suite::with_forward_slashes(cli));
  return fmt::format(R"({{"env":{{"ZANDLE":"{0}","LIVE":"{0} live"}},"hooks":{{}}}})", path);
}

TestHome make_test_home() {
  // Named after its test, so that a kept home is found without the log.
  TestHome home(suite::TempDir{home_prefix, suite::home_label(harness::current_test_name())});
  lay_out_home(home.held());
  return home;
}

// Every entry is made in a directory held from the home down, never through a path: a link or a
// FIFO that another test's CLI, or a process it left, put at a name stops the set-up and is
// never written through.
void lay_out_home(const suite::HeldDir& home) {
  const suite::HeldDir claude = home.make_dir(".claude");
  (void)claude.make_dir("plugins");
  (void)claude.write_new_file("settings.json", settings_text(suite::cli_path()));
  (void)claude.write_new_file("LIVE_AGENT_IDS.json", live_agent_ids_text);
}

suite::HeldDir make_work_dir(const TestHome& home) {
  return home.held().make_dir("work");
}

suite::HeldDir make_drop_dir(const suite::HeldDir& work) {
  return work.make_dir(".claude");
}

suite::WrittenFile write_drop(const suite::HeldDir& drops, const fs::path& drop,
                              std::string_view body) {
  if (drop.parent_path() != drops.path()) {
    throw std::runtime_error(
        fmt::format("cannot create {}: not in {}", drop.string(), drops.path().string()));
  }
  return drops.write_new_file(drop.filename().string(), body);
}

std::string unique_agent_name(std::string_view prefix) {
  __extension__ using u128 = unsigned __int128;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  u128 nanos = 0;
  if (since_epoch.count() > 0) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto sub = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    nanos = static_cast<u128>(seconds.count()) * 1'000'000'000U + static_cast<u128>(sub.count());
  }
  return fmt::format("{}-{}-{}", prefix, static_cast<std::uint32_t>(::getpid()), nanos);
}

fs::path drop_path(const fs::path& work, std::string_view agent, std::string_view kind) {
  return work / ".claude" / fmt::format("{}-{}.md", agent, kind);
}

std::vector<std::string> undelivered_bodies(const TestHome& home, std::string_view inbox) {
  const fs::path spool_below_home = fs::path(".vrk") / "zandlery" / inbox / "spool.db";
  suite::SpoolReading reading = suite::read_spool(home.below(), spool_below_home);
  const fs::path spool = home.root() / spool_below_home;
  if (!reading.not_read.empty()) {
    harness::note(fmt::format("note: spool {} was not read: {}", spool.string(), reading.not_read));
  } else if (!reading.cut_short.empty()) {
    harness::note(
        fmt::format("note: spool {} was read only in part: {}", spool.string(), reading.cut_short));
  }
  if (const std::size_t skipped = reading.skipped.total(); skipped > 0) {
    harness::note(
        fmt::format("note: {} row{} of spool {} {} skipped for a body that is not UTF-8 "
                    "text: {}",
                    skipped, skipped == 1 ? "" : "s", spool.string(), skipped == 1 ? "was" : "were",
                    suite::describe(reading.skipped)));
  }
  return std::move(reading.bodies);
}

bool is_commune_event(std::string_view body) noexcept {
  return contains(body, R"(type="file_drop")") && contains(body, R"(kind="commune")");
}

bool is_signoff_event(std::string_view body) noexcept {
  return contains(body, R"(type="file_drop")") && contains(body, R"(kind="signoff")");
}

runner::Invocation cli_command(const fs::path& root) {
  runner::Invocation command{fs::path(suite::cli_path())};
  command.env("HOME", root.string())
      .env("USERPROFILE", root.string())
      .env("VRK_HOME", (root / ".vrk").string())
      .env("VRK_TRAMPOLINE_GUARD", "1")
      .leak_timeout(suite::leak_timeout())
      .tracked_by(suite::interrupt_tracker());
  return command;
}

// The steps the tests share: running the CLI, and reading its output and what it left on disk.
namespace {

constexpr std::optional<std::int32_t> exit_zero{0};

// A captured stream as text, decoded only where a message shows it. A stream cut at the capture
// cap says so at its end, so that every message showing it tells the reader that output is
// missing.
suite::LossyText run_text(std::string_view bytes, std::size_t dropped) {
  if (dropped == 0) {
    return suite::LossyText(bytes);
  }
  return suite::LossyText(
      bytes, fmt::format("\n[output cut: {} more bytes were dropped at the capture cap]", dropped));
}

suite::LossyText stdout_text(const runner::CapturedRun& run) {
  return run_text(run.out, run.out_dropped);
}
suite::LossyText stderr_text(const runner::CapturedRun& run) {
  return run_text(run.err, run.err_dropped);
}

// What a run that is still going at its limit means: a fault, or the end the test expects (a
// listener that is right keeps listening until it is stopped).
enum class AtLimit { fault, expected_end };

// Runs the invocation; a run that cannot be carried out stops the test with `spawn_message`.
// A program that ended by itself keeps its exit code, and is judged by it, even when a process it
// left behind held the output pipes open until the limit and was killed there: the test is marked
// leaky instead. The run is recorded with the home, for when the home is kept, and with the
// harness, whose failure report shows what ran, how it ended and what it wrote.
// What a program that exited by itself left behind, when something was: still holding the
// output pipes until the limit, or holding them or still running once the leak timeout passed.
std::optional<std::string> leak_text(const runner::CapturedRun& run,
                                     const runner::Invocation& command) {
  if (!run.exit_code || (!run.timed_out && !run.leaked)) {
    return std::nullopt;
  }
  if (run.timed_out) {
    const auto limit =
        std::chrono::duration_cast<std::chrono::seconds>(command.limit().value_or(0s));
    return fmt::format(
        "zandle exited with {}, but a process it left behind held its output open until the {} s "
        "limit and was killed",
        *run.exit_code, limit.count());
  }
  return fmt::format(
      "zandle exited with {}, but a process it left behind {} {} ms after it "
      "exited and was killed",
      *run.exit_code, run.leaked_output ? "held its output open" : "still ran",
      command.leak_grace().value_or(0ms).count());
}

const runner::CapturedRun& run_or_fail(const TestHome& home, const runner::Invocation& command,
                                       std::string_view spawn_message, AtLimit at_limit) {
  runner::CapturedRun ended;
  try {
    ended = command.run();
  } catch (const runner::RunError& error) {
    home.record_unstarted_run(command);
    FDI_FAIL("{}: {}", spawn_message, error.what());
  }
  // The home holds the run from here on, the test only a reference: a kept home writes the
  // streams beside it without a second copy of either.
  const runner::CapturedRun& run = home.record_run(command, std::move(ended));
  // Only a program still running at the limit counts as timed out; one that had exited keeps
  // its exit code.
  const suite::ProcessEnd end{.exit_code = run.exit_code,
                              .signal = run.signal,
                              .timed_out = run.timed_out && !run.exit_code,
                              .elapsed = run.elapsed,
                              .limit = command.limit(),
                              .limit_is_expected_end = at_limit == AtLimit::expected_end};
  suite::record_process(suite::rerun_command(command), end, stdout_text(run), stderr_text(run),
                        TestHome::fate_of_home());
  if (const std::optional<std::string> leak = leak_text(run, command)) {
    suite::mark_leaky(*leak);
    if (suite::leak_fails()) {
      FDI_FAIL("{} (--leak-fail)", *leak);
    }
  }
  return run;
}

// A phrase that must be absent cannot be judged absent in output that was cut.
void check_not_cut(std::size_t dropped, harness::FixedText stream, std::string_view phrase) {
  FDI_CHECK(
      dropped == 0,
      "{} was cut at the capture cap ({} bytes dropped), so the absence of {} cannot be judged",
      stream, dropped, debug(phrase));
}

fs::path context_file_below_home(std::string_view agent) {
  return fs::path(".vrk") / "sollos" / "tracked" / "agents" / agent / "live_context.md";
}

// A drop is left in place when an entry of any kind but a link stands at its path, reached from
// the held home without following a link. When something else than its absence is in the way,
// the report says what.
bool left_in_place(const TestHome& home, const fs::path& drop) {
  const suite::Status status =
      suite::status_below(home.below(), drop.lexically_relative(home.root()));
  if (!status.refusal) {
    return true;
  }
  if (!status.refusal->is_absent) {
    harness::note(fmt::format("note: drop {} is not in place: {}", drop.string(),
                              status.refusal->reason_for(drop)));
  }
  return false;
}

// The context file counts as there when an entry stands at its path or a link is in its way; a
// link then stops the test at the read, with its path. When something else than its absence is
// in the way, the report says what.
bool context_file_found(const TestHome& home, const fs::path& below_home) {
  const suite::Status status = suite::status_below(home.below(), below_home);
  if (!status.refusal || status.refusal->is_link) {
    return true;
  }
  if (!status.refusal->is_absent) {
    const fs::path context = home.root() / below_home;
    harness::note(fmt::format("note: context file {} was not read: {}", context.string(),
                              status.refusal->reason_for(context)));
  }
  return false;
}

std::string read_context_file(const TestHome& home, const fs::path& below_home) {
  return suite::read_utf8_below(home.below(), below_home);
}

// The entries directly under <home>/.vrk, listed from the held home; a .vrk that is a link is
// not listed, and the report says so.
std::vector<std::string> vrk_home_listing(const TestHome& home) {
  suite::Listing listing = suite::list_below(home.below(), ".vrk");
  if (listing.refusal && !listing.refusal->is_absent) {
    harness::note(fmt::format("note: VRK_HOME {} was not listed: {}",
                              (home.root() / ".vrk").string(),
                              listing.refusal->reason_for(home.root() / ".vrk")));
  }
  return std::move(listing.entries);
}

constexpr std::string_view commune_header = "## Pending Commune (written ";
constexpr std::string_view signoff_header = "## Pending Signoff (written ";

// How long a run of the listener and of the context download may take before it is killed; each
// test's time budget in the registry too.
constexpr std::chrono::milliseconds listener_limit = 15s;
constexpr std::chrono::milliseconds download_limit = 10s;

// One run of the listener for the agent, in `work`, limited to 15 seconds; `with_pulse` adds
// "--pulse-interval", "3".
const runner::CapturedRun& run_listener(const TestHome& home, const suite::HeldDir& work,
                                        const std::string& agent, bool with_pulse,
                                        AtLimit at_limit) {
  runner::Invocation command = cli_command(home.root());
  command.current_dir(work.path()).args({"poll", agent, "listen", "--setup", "--timeout", "800"});
  if (with_pulse) {
    command.args({"--pulse-interval", "3"});
  }
  command.time_limit(listener_limit);
  return run_or_fail(home, command, "listener failed to spawn", at_limit);
}

// One run of the context download for the agent, in `work`, limited to 10 seconds.
const runner::CapturedRun& run_download(const TestHome& home, const suite::HeldDir& work,
                                        const std::string& agent) {
  runner::Invocation command = cli_command(home.root());
  command.current_dir(work.path())
      .args({"live", "sollo-download", agent})
      .time_limit(download_limit);
  return run_or_fail(home, command, "sollo-download failed to spawn", AtLimit::fault);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tests, in the order of the feature's story
// ---------------------------------------------------------------------------------------------

void scan_emits_file_drop_event() {
  const TestHome home = make_test_home();
  const std::string agent = unique_agent_name("scan1");
  const suite::HeldDir work = make_work_dir(home);
  write_drop(make_drop_dir(work), drop_path(work.path(), agent, "commune"),
             "phase 30 scan-emit test body");

  const runner::CapturedRun& run = run_listener(home, work, agent, true, AtLimit::fault);
  const suite::LossyText err = stderr_text(run);

  FDI_CHECK_EQ(run.exit_code, exit_zero,
               "listener should exit 0 (PULSE_TRIGGER or signoff); got code={} stderr={}",
               debug(run.exit_code), err);

  const std::string inbox = agent + "-sollo";
  const std::vector<std::string> bodies = undelivered_bodies(home, inbox);
  FDI_CHECK(std::ranges::any_of(bodies, is_commune_event),
            "expected a file_drop kind=commune EVENT in {}'s spool; got {} bodies: {}", inbox,
            bodies.size(), debug_view(bodies));
}

void signoff_listener_exits_zero() {
  const TestHome home = make_test_home();
  const std::string agent = unique_agent_name("sgnf");
  const suite::HeldDir work = make_work_dir(home);
  const fs::path drop = drop_path(work.path(), agent, "signoff");
  const suite::WrittenFile written =
      write_drop(make_drop_dir(work), drop, "phase 30 e2e signoff body");
  suite::set_modified_through_write_handle(written, std::chrono::system_clock::now() + 60s);

  const runner::CapturedRun& run = run_listener(home, work, agent, false, AtLimit::fault);
  const suite::LossyText err = stderr_text(run);

  FDI_CHECK_EQ(run.exit_code, exit_zero,
               "signoff teardown MUST exit 0 (D10 + D12 + SC5); got code={} stderr={}",
               debug(run.exit_code), err);
  FDI_CHECK(contains(err, "signoff dropped"),
            "expected 'signoff dropped' confirmation on stderr; got: {}", err);

  const std::string inbox = agent + "-sollo";
  const std::vector<std::string> bodies = undelivered_bodies(home, inbox);
  FDI_CHECK(std::ranges::any_of(bodies, is_signoff_event),
            "expected file_drop kind=signoff EVENT in {}'s spool; bodies={}", inbox,
            debug_view(bodies));
}

void sollo_download_appends_pending_commune() {
  const TestHome home = make_test_home();
  const std::string agent = unique_agent_name("ctxd");
  const suite::HeldDir work = make_work_dir(home);
  const fs::path drop = drop_path(work.path(), agent, "commune");
  write_drop(make_drop_dir(work), drop, "delta content for SC6");

  const runner::CapturedRun& run = run_download(home, work, agent);
  const suite::LossyText out = stdout_text(run);
  const suite::LossyText err = stderr_text(run);

  FDI_CHECK_EQ(
      run.exit_code, exit_zero,
      "sollo-download MUST exit 0 (Pending append makes payload Some); got code={} stdout={} "
      "stderr={}",
      debug(run.exit_code), out, err);
  FDI_CHECK(contains(out, commune_header),
            "expected mtime-shaped Pending Commune header on stdout; got: {}", out);
  FDI_CHECK(contains(out, "delta content for SC6"), "expected commune body on stdout; got: {}",
            out);
  FDI_CHECK(left_in_place(home, drop),
            "D-E-01: drop file must persist post-run (sollo-download is read-only); expected at {}",
            drop.string());

  const fs::path vrk_home = home.root() / ".vrk";
  const fs::path context_below_home = context_file_below_home(agent);
  const fs::path context = home.root() / context_below_home;
  FDI_CHECK(context_file_found(home, context_below_home),
            "on-disk context file must be created at {}; VRK_HOME contents under {} = {}",
            context.string(), vrk_home.string(), debug_view(vrk_home_listing(home)));
  const std::string ctx_body = read_context_file(home, context_below_home);
  FDI_CHECK(contains(ctx_body, commune_header), "on-disk context missing header; got: {}",
            debug_view(ctx_body));
  FDI_CHECK(contains(ctx_body, "delta content for SC6"), "on-disk context missing body; got: {}",
            debug_view(ctx_body));
}

void sollo_download_appends_both_pending_when_both_exist() {
  const TestHome home = make_test_home();
  const std::string agent = unique_agent_name("ctxd2");
  const suite::HeldDir work = make_work_dir(home);
  const suite::HeldDir drops = make_drop_dir(work);
  const fs::path commune_drop = drop_path(work.path(), agent, "commune");
  write_drop(drops, commune_drop, "commune body one");
  const fs::path signoff_drop = drop_path(work.path(), agent, "signoff");
  write_drop(drops, signoff_drop, "signoff body two");

  const runner::CapturedRun& run = run_download(home, work, agent);
  const suite::LossyText out = stdout_text(run);

  FDI_CHECK_EQ(run.exit_code, exit_zero, "sollo-download exit 0; stdout={}", out);
  const std::optional<std::size_t> commune_at = suite::find_first(out, commune_header);
  FDI_CHECK(commune_at.has_value(), "missing Pending Commune mtime header");
  const std::optional<std::size_t> signoff_at = suite::find_first(out, signoff_header);
  FDI_CHECK(signoff_at.has_value(), "missing Pending Signoff mtime header");
  FDI_CHECK(*commune_at < *signoff_at,
            "commune must precede signoff in append order (D11); commune@{} signoff@{} stdout={}",
            *commune_at, *signoff_at, out);
  FDI_CHECK_CONDITION(contains(out, "commune body one"), R"(stdout.contains("commune body one"))");
  FDI_CHECK_CONDITION(contains(out, "signoff body two"), R"(stdout.contains("signoff body two"))");
  FDI_CHECK(left_in_place(home, commune_drop), "D-E-01: commune drop must persist: {}",
            commune_drop.string());
  FDI_CHECK(left_in_place(home, signoff_drop), "D-E-01: signoff drop must persist: {}",
            signoff_drop.string());

  const fs::path context_below_home = context_file_below_home(agent);
  const fs::path context = home.root() / context_below_home;
  FDI_CHECK(context_file_found(home, context_below_home),
            "on-disk context file must be created: {}", context.string());
  const std::string ctx_body = read_context_file(home, context_below_home);
  const std::optional<std::size_t> ctx_commune_at = suite::find_first(ctx_body, commune_header);
  FDI_CHECK(ctx_commune_at.has_value(), "on-disk context missing commune header");
  const std::optional<std::size_t> ctx_signoff_at = suite::find_first(ctx_body, signoff_header);
  FDI_CHECK(ctx_signoff_at.has_value(), "on-disk context missing signoff header");
  FDI_CHECK(*ctx_commune_at < *ctx_signoff_at, "on-disk commune must precede signoff: {}",
            debug_view(ctx_body));
  FDI_CHECK_CONDITION(contains(ctx_body, "commune body one"),
                      R"(ctx_body.contains("commune body one"))");
  FDI_CHECK_CONDITION(contains(ctx_body, "signoff body two"),
                      R"(ctx_body.contains("signoff body two"))");
}

void stale_signoff_md_does_not_kill_fresh_live_start() {
  const TestHome home = make_test_home();
  const std::string agent = unique_agent_name("stalesig");
  const suite::HeldDir work = make_work_dir(home);
  write_drop(make_drop_dir(work), drop_path(work.path(), agent, "signoff"),
             "gen42-stale-signoff-body-marker-XYZ");
  std::this_thread::sleep_for(50ms);

  const runner::CapturedRun& run = run_listener(home, work, agent, false, AtLimit::expected_end);
  const suite::LossyText out = stdout_text(run);
  const suite::LossyText err = stderr_text(run);

  FDI_CHECK(!contains(err, "signoff dropped"),
            "listener exited via normal-flow signoff teardown — init-stale discriminator did NOT "
            "suppress the soft-stop. stdout={} stderr={}",
            out, err);
  check_not_cut(run.err_dropped, "stderr", "signoff dropped");
  FDI_CHECK(!contains(out, "<zandle_pending_signoff"),
            "stdout still emits the deprecated `<zandle_pending_signoff>` marker. stdout={}", out);
  check_not_cut(run.out_dropped, "stdout", "<zandle_pending_signoff");
}

void listener_emits_init_stale_signoff_status_for_stale_file() {
  const TestHome home = make_test_home();
  const std::string agent = unique_agent_name("inistale");
  const suite::HeldDir work = make_work_dir(home);
  write_drop(make_drop_dir(work), drop_path(work.path(), agent, "signoff"), "stale body");
  std::this_thread::sleep_for(50ms);

  const runner::CapturedRun& run = run_listener(home, work, agent, false, AtLimit::expected_end);
  const suite::LossyText out = stdout_text(run);
  const suite::LossyText err = stderr_text(run);

  const std::string expected = "INIT-STALE-SIGNOFF:" + agent;
  FDI_CHECK(
      contains(err, expected),
      "stderr missing `{}` — listener init-stale discriminator did not fire. code={} stdout={} "
      "stderr={}",
      expected, debug(run.exit_code), out, err);
  FDI_CHECK(
      !contains(err, "signoff dropped"),
      "both INIT-STALE-SIGNOFF and `signoff dropped` present — discriminator branches are not "
      "mutually exclusive. stderr={}",
      err);
  check_not_cut(run.err_dropped, "stderr", "signoff dropped");
}

// ---------------------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------------------

// The placeholders for the wrapper side: registered as ignored, and empty.

void wrapper_consume_happy_path() {}

void wrapper_retains_on_exit_nonzero() {}

void wrapper_kind_validation_rejects_rogue_kind() {}

void wrapper_path_validation_rejects_non_claude_dir() {}

namespace {

// The position of a test function's name, as the build found it; a name it did not find stops the
// build here.
consteval harness::SourcePosition source_of(std::string_view name) {
  for (const auto& [function, position] : test_name_positions) {
    if (function == name) {
      return position;
    }
  }
  throw "no test function of this name was found in the source";
}

// A test that runs the CLI once, with `budget` as its limit, and so as the test's time budget.
consteval harness::TestDesc live(std::string_view name, std::chrono::milliseconds budget) {
  return {name, false, std::nullopt, source_of(name), budget};
}

consteval harness::TestDesc ignored(std::string_view name, std::string_view reason) {
  return {name, true, reason, source_of(name)};
}

}  // namespace

const std::array<harness::TestDescAndFn, 10> registry{{
    {live("listener_emits_init_stale_signoff_status_for_stale_file", listener_limit),
     listener_emits_init_stale_signoff_status_for_stale_file},
    {live("scan_emits_file_drop_event", listener_limit), scan_emits_file_drop_event},
    {live("signoff_listener_exits_zero", listener_limit), signoff_listener_exits_zero},
    {live("sollo_download_appends_both_pending_when_both_exist", download_limit),
     sollo_download_appends_both_pending_when_both_exist},
    {live("sollo_download_appends_pending_commune", download_limit),
     sollo_download_appends_pending_commune},
    {live("stale_signoff_md_does_not_kill_fresh_live_start", listener_limit),
     stale_signoff_md_does_not_kill_fresh_live_start},
    {ignored("wrapper_consume_happy_path",
             "HARNESS GAP: requires WrapperState test-double + stub claude bin; tuple contract "
             "locked by Plan 02 file_drop_handler_tests (unit)"),
     wrapper_consume_happy_path},
    {ignored("wrapper_kind_validation_rejects_rogue_kind",
             "kind whitelist canonically covered by Plan 02 file_drop_handler_tests::H"),
     wrapper_kind_validation_rejects_rogue_kind},
    {ignored("wrapper_path_validation_rejects_non_claude_dir",
             "path containment canonically covered by Plan 02 file_drop_handler_tests::G"),
     wrapper_path_validation_rejects_non_claude_dir},
    {ignored("wrapper_retains_on_exit_nonzero",
             "HARNESS GAP: requires WrapperState test-double + stub claude bin; retain decision "
             "locked by Plan 02 unit tests"),
     wrapper_retains_on_exit_nonzero},
}};

}  // namespace file_drop
