// The cases against the scripted zandle, with the failure messages spelled out byte for byte.
#include "scenario_cases.hpp"

#include <cstddef>
#include <vector>

namespace scenarios_selftests {

namespace {

using namespace std::string_literals;
using std::string;
using std::string_view;

constexpr string_view scan = "scan_emits_file_drop_event";
constexpr string_view signoff = "signoff_listener_exits_zero";
constexpr string_view stale = "stale_signoff_md_does_not_kill_fresh_live_start";
constexpr string_view init_stale = "listener_emits_init_stale_signoff_status_for_stale_file";
constexpr string_view commune_download = "sollo_download_appends_pending_commune";
constexpr string_view both_download = "sollo_download_appends_both_pending_when_both_exist";

const string pass;

// ---- what the scripted CLI writes ------------------------------------------------------------

const string context = "{home}/.vrk/sollos/tracked/agents/{agent}/live_context.md";
const string stale_status = "INIT-STALE-SIGNOFF:{agent} leftover drop ignored\n";
const string soft_stop = "signoff dropped\n";
const string marker = "<zandle_pending_signoff>stale</zandle_pending_signoff>\n";

string commune_section(string_view body) {
  return "## Pending Commune (written {any})\n\n"s + string(body) + "\n\n";
}
string signoff_section(string_view body) {
  return "## Pending Signoff (written {any})\n\n"s + string(body) + "\n\n";
}
const string commune_one = commune_section("commune body one");
const string signoff_two = signoff_section("signoff body two");
const string commune_header_line = "## Pending Commune (written {any})\n\n";
const string signoff_header_line = "## Pending Signoff (written {any})\n\n";

// The awkward output as a message shows it in plain form: unchanged, except that each of the two
// invalid bytes became U+FFFD.
const string awkward_plain =
    "say \"hi\" back\\slash tab\t cr\r esc\x1b nul\0 del\x7f na\xc3\xafve \xe2\x98\x83\n"
    "bad \xef\xbf\xbd\xef\xbf\xbd bytes\n"s;
// The awkward context text in quoted form.
const string awkward_quoted = R"(say \"hi\" back\\slash tab\t cr\r esc\x1b nul\x00 del\x7f na)"
                              "\xc3\xaf"
                              R"(ve )"
                              "\xe2\x98\x83"
                              R"(\n)";

// ---- the suite's messages --------------------------------------------------------------------

string equality(string_view message, string_view left, string_view right) {
  return "assertion `left == right` failed: "s + string(message) + "\n  left: " + string(left) +
         "\n right: " + string(right);
}

string scan_exit(string_view code, string_view err) {
  return equality("listener should exit 0 (PULSE_TRIGGER or signoff); got code="s + string(code) +
                      " stderr=" + string(err),
                  code, "Some(0)");
}
string scan_event(string_view count, string_view bodies) {
  return "expected a file_drop kind=commune EVENT in {agent}-sollo's spool; got "s + string(count) +
         " bodies: " + string(bodies);
}
const string no_scan_event = scan_event("0", "[]");

string signoff_exit(string_view code, string_view err) {
  return equality("signoff teardown MUST exit 0 (D10 + D12 + SC5); got code="s + string(code) +
                      " stderr=" + string(err),
                  code, "Some(0)");
}
string signoff_confirmation(string_view err) {
  return "expected 'signoff dropped' confirmation on stderr; got: "s + string(err);
}
string signoff_event(string_view bodies) {
  return "expected file_drop kind=signoff EVENT in {agent}-sollo's spool; bodies="s +
         string(bodies);
}

string soft_stop_taken(string_view out, string_view err) {
  return "listener exited via normal-flow signoff teardown — init-stale discriminator did NOT "
         "suppress the soft-stop. stdout="s +
         string(out) + " stderr=" + string(err);
}
string marker_emitted(string_view out) {
  return "stdout still emits the deprecated `<zandle_pending_signoff>` marker. stdout="s +
         string(out);
}
string cut(string_view stream, string_view dropped, string_view phrase) {
  return string(stream) + " was cut at the capture cap (" + string(dropped) +
         " bytes dropped), so the absence of \"" + string(phrase) + "\" cannot be judged";
}
const string stderr_cut = cut("stderr", "16", "signoff dropped");
// How a message shows a stream that was cut: whatever was kept, then a note of what is missing.
// Kept and note together are longer than 64 KiB, so the message shows their first and last
// 32 KiB: the note is always seen.
string kept_then_cut_note(string_view dropped) {
  const string note =
      "\n[output cut: "s + string(dropped) + " more bytes were dropped at the capture cap]";
  const std::size_t kept_and_note = (std::size_t{64} << 20) + note.size();
  return "{skip}\n[\u2026 "s + std::to_string(kept_and_note - (std::size_t{64} << 10)) +
         " bytes not shown \u2026]\n{skip}" + note;
}
const string stdout_cut = cut("stdout", "25", "<zandle_pending_signoff");

string replacements(std::size_t count) {
  string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += "\xef\xbf\xbd";
  }
  return text;
}

string status_missing(string_view code, string_view out, string_view err) {
  return "stderr missing `INIT-STALE-SIGNOFF:{agent}` — listener init-stale discriminator did "
         "not fire. code="s +
         string(code) + " stdout=" + string(out) + " stderr=" + string(err);
}
string both_branches(string_view err) {
  return "both INIT-STALE-SIGNOFF and `signoff dropped` present — discriminator branches are not "
         "mutually exclusive. stderr="s +
         string(err);
}

string commune_exit(string_view code, string_view out, string_view err) {
  return equality("sollo-download MUST exit 0 (Pending append makes payload Some); got code="s +
                      string(code) + " stdout=" + string(out) + " stderr=" + string(err),
                  code, "Some(0)");
}
string commune_header(string_view out) {
  return "expected mtime-shaped Pending Commune header on stdout; got: "s + string(out);
}
string commune_body(string_view out) {
  return "expected commune body on stdout; got: "s + string(out);
}
const string commune_drop_kept =
    "D-E-01: drop file must persist post-run (sollo-download is read-only); expected at "
    "{home}/work/.claude/{agent}-commune.md";
string context_created(string_view listing) {
  return "on-disk context file must be created at "s + context +
         "; VRK_HOME contents under {home}/.vrk = " + string(listing);
}
string context_header(string_view quoted) {
  return "on-disk context missing header; got: "s + string(quoted);
}
string context_body(string_view quoted) {
  return "on-disk context missing body; got: "s + string(quoted);
}
string quoted(string_view text) {
  return "\""s + string(text) + "\"";
}
// Sections built from the lines above as the quoted form writes them: line ends as \n.
string line_ends_escaped(string_view text) {
  string escaped;
  for (const char c : text) {
    escaped += c == '\n' ? "\\n"s : string(1, c);
  }
  return escaped;
}
string quoted_sections(string_view text) {
  return quoted(line_ends_escaped(text));
}

string both_exit(string_view code, string_view out) {
  return equality("sollo-download exit 0; stdout="s + string(out), code, "Some(0)");
}
const string no_commune_header = "missing Pending Commune mtime header";
const string no_signoff_header = "missing Pending Signoff mtime header";
string append_order(string_view commune_at, string_view signoff_at, string_view out) {
  return "commune must precede signoff in append order (D11); commune@"s + string(commune_at) +
         " signoff@" + string(signoff_at) + " stdout=" + string(out);
}
const string no_commune_body = R"(assertion failed: stdout.contains("commune body one"))";
const string no_signoff_body = R"(assertion failed: stdout.contains("signoff body two"))";
const string commune_drop_must_persist =
    "D-E-01: commune drop must persist: {home}/work/.claude/{agent}-commune.md";
const string signoff_drop_must_persist =
    "D-E-01: signoff drop must persist: {home}/work/.claude/{agent}-signoff.md";
const string both_context_created = "on-disk context file must be created: " + context;
const string no_context_commune_header = "on-disk context missing commune header";
const string no_context_signoff_header = "on-disk context missing signoff header";
string context_order(string_view quoted_text) {
  return "on-disk commune must precede signoff: "s + string(quoted_text);
}
const string no_context_commune_body = R"(assertion failed: ctx_body.contains("commune body one"))";
const string no_context_signoff_body = R"(assertion failed: ctx_body.contains("signoff body two"))";

// Set-up steps that stop with the underlying error.
const string context_is_directory = "cannot read " + context + ": Is a directory";
const string context_is_fifo = "cannot read " + context + ": not a regular file";
const string context_invalid = context + ": stream did not contain valid UTF-8";

// What a suite held to its test home says when the CLI tried to lead it elsewhere.
const string spool_outside_note =
    "\nnote: spool {home}/.vrk/zandlery/{agent}-sollo/spool.db was not read: {home}/.vrk: No such "
    "file or directory";
const string context_is_link = context + ": is a symbolic link";
string skipped_note(string_view rows, string_view kinds) {
  return "\nnote: "s + string(rows) + " of spool {home}/.vrk/zandlery/{agent}-sollo/spool.db " +
         (rows.starts_with("1 ") ? "was" : "were") +
         " skipped for a body that is not UTF-8 text: " + string(kinds);
}
string spool_note(string_view how, string_view reason) {
  return "\nnote: spool {home}/.vrk/zandlery/{agent}-sollo/spool.db was "s + string(how) + ": " +
         string(reason);
}
// A million empty bodies, `[""` and then `, ""` for each after the first, and `]`: 4000000 bytes,
// shown as their first and last 32 KiB.
const string many_empty_bodies = "[\"\"{skip}\n[\u2026 "s +
                                 std::to_string(4'000'000 - (std::size_t{64} << 10)) +
                                 " bytes not shown \u2026]\n{skip}\"\"]";
string drop_link_note(string_view kind) {
  return "\nnote: drop {home}/work/.claude/{agent}-"s + string(kind) +
         ".md is not in place: is a symbolic link";
}

// The block after a failure's message and notes that shows the test's run of the CLI: the line
// that runs it again, how it ended, and each stream, or why it is not shown there.
const string scan_args =
    "'poll' '{agent}' 'listen' '--setup' '--timeout' '800' '--pulse-interval' '3'";
const string listener_args = "'poll' '{agent}' 'listen' '--setup' '--timeout' '800'";
const string download_args = "'live' 'sollo-download' '{agent}'";
const string empty_stream = "(empty) ---";
const string in_message = "(shown in the message) ---";
string shown_stream(string_view text) {
  return "---\n"s + string(text);
}
string run_block(string_view args, string_view ending, string_view out, string_view err) {
  // The failure's last note re-runs the test; the block of its run follows.
  return "\nnote: re-run this test: ZANDLE_EXECUTABLE={any} --exact {any} --keep-homes"
         "\n\nran: cd '{home}/work' && HOME={home} USERPROFILE={home} VRK_HOME={home}/.vrk "
         "VRK_TRAMPOLINE_GUARD=1 '{any}' "s +
         string(args) + "  # the home is removed when the test ends\nended: " + string(ending) +
         "\n--- STDOUT " + string(out) + "\n--- STDERR " + string(err);
}

std::vector<Case> make_cases() {
  return {
      // ---- The correct CLI passes every live test. -------------------------------------------
      {"correct_scan", "correct", scan, pass},
      {"correct_signoff", "correct", signoff, pass},
      {"correct_stale", "correct", stale, pass},
      {"correct_init_stale", "correct", init_stale, pass},
      {"correct_commune_download", "correct", commune_download, pass},
      {"correct_both_download", "correct", both_download, pass},

      // ---- Exit codes and ends: Some(N), None by signal, None at the time limit. --------------
      // An exit code of 1 fails before the (present) event is judged.
      {"exit_1_scan", "exit-1", scan, scan_exit("Some(1)", "")},
      {"exit_1_without_event_scan", "no-event+exit-1", scan, scan_exit("Some(1)", "")},
      {"killed_scan", "killed-by-signal", scan, scan_exit("None", "")},
      {"hangs_scan", "hangs", scan, scan_exit("None", "")},
      // A run that exits by itself but leaves a process holding its output open past the leak
      // timeout keeps its exit code and is judged by it (the suite kills the process and marks
      // the test LEAK), however soon the process would have let go.
      {"output_held_open_scan", "holds-output-open", scan, pass},
      {"output_held_open_signoff", "holds-output-open", signoff, pass},
      {"output_held_open_commune_download", "holds-output-open", commune_download, pass},
      {"output_held_briefly_scan", "holds-output-briefly", scan, pass},
      // Slow runs that end well within the limits pass.
      {"slow_scan", "slow", scan, pass},
      {"slow_commune_download", "slow", commune_download, pass},
      {"exit_1_signoff", "exit-1", signoff, signoff_exit("Some(1)", soft_stop)},
      {"exit_1_without_confirmation_signoff", "no-confirmation+exit-1", signoff,
       signoff_exit("Some(1)", "")},
      {"killed_signoff", "killed-by-signal", signoff, signoff_exit("None", soft_stop)},
      // A listener that takes the future drop as stale keeps running and is stopped at 15 s.
      {"live_drop_taken_as_stale_hangs_signoff", "signoff-always-stale+hangs", signoff,
       signoff_exit("None", stale_status)},
      // The stale scenarios never judge the exit code.
      {"exit_1_stale", "exit-1", stale, pass},
      {"killed_stale", "killed-by-signal", stale, pass},
      {"silent_until_limit_stale", "does-nothing+hangs", stale, pass},
      {"exit_1_init_stale", "exit-1", init_stale, pass},
      {"killed_init_stale", "killed-by-signal", init_stale, pass},
      {"hangs_init_stale", "hangs", init_stale, pass},
      {"exit_1_commune_download", "exit-1", commune_download,
       commune_exit("Some(1)", commune_section("delta content for SC6"), "")},
      {"exit_1_silent_commune_download", "does-nothing+exit-1", commune_download,
       commune_exit("Some(1)", "", "")},
      {"silent_until_limit_commune_download", "does-nothing+hangs", commune_download,
       commune_exit("None", "", "")},
      {"killed_both_download", "killed-by-signal", both_download,
       both_exit("None", commune_one + signoff_two)},
      // Standard error is never shown here: the message ends with the empty stdout.
      {"exit_1_with_stderr_both_download", "does-nothing+stderr-chatter+exit-1", both_download,
       both_exit("Some(1)", "")},

      // ---- What ran and how it ended, after the message: a crash, a run stopped at its limit
      // with what it wrote, a silent hang, a silent exit 0, and output no message shows. -----
      {"crash_block_scan", "crashes", scan,
       scan_exit("None", "") + run_block(scan_args, "killed by signal 11 (SIGSEGV) after {any} s",
                                         shown_stream("PULSE_TRIGGER"), empty_stream)},
      {"timeout_block_signoff", "hangs", signoff,
       signoff_exit("None", soft_stop) + run_block(listener_args,
                                                   "still running at the 15 s limit: killed",
                                                   empty_stream, in_message)},
      {"silent_hang_block_commune_download", "does-nothing+hangs", commune_download,
       commune_exit("None", "", "") + run_block(download_args,
                                                "still running at the 10 s limit: killed",
                                                empty_stream, empty_stream)},
      {"silent_exit_0_block_scan", "does-nothing", scan,
       no_scan_event + spool_outside_note +
           run_block(scan_args, "exited with 0 after {any} s", empty_stream, empty_stream)},
      {"stderr_only_in_block_both_download", "does-nothing+stderr-chatter+exit-1", both_download,
       both_exit("Some(1)", "") +
           run_block(download_args, "exited with 1 after {any} s", empty_stream,
                     shown_stream("zandle: warning: context cache is cold"))},

      // ---- Kept exit codes of leaky runs, and the bounded display of long output. ------------
      {"exit_1_output_held_open_scan", "exit-1+holds-output-open", scan, scan_exit("Some(1)", "")},
      {"exit_1_output_held_open_both_download", "exit-1+holds-output-open", both_download,
       both_exit("Some(1)", commune_one + signoff_two)},
      // 64 MiB of 0xff show as 192 MiB of U+FFFD, cut back to whole characters at both ends; what
      // is not shown is counted in the bytes the CLI wrote.
      {"invalid_flood_shown_bounded_scan", "does-nothing+floods-invalid-bytes+exit-1", scan,
       scan_exit("Some(1)", replacements(10922) + "\n[\u2026 67087020 bytes not shown \u2026]\n" +
                                replacements(10922))},

      // ---- The listener's events: spools without a readable event. ---------------------------
      {"no_spool_scan", "no-spool", scan, no_scan_event},
      {"empty_table_scan", "no-event", scan, no_scan_event},
      {"spool_empty_file_scan", "spool-empty-file", scan, no_scan_event},
      {"spool_not_a_database_scan", "spool-not-a-database", scan, no_scan_event},
      {"spool_without_messages_table_scan", "spool-without-messages-table", scan, no_scan_event},
      {"spool_without_delivered_column_scan", "spool-without-delivered-column", scan,
       no_scan_event},
      {"spool_without_id_column_scan", "spool-without-id-column", scan, no_scan_event},
      {"spool_is_directory_scan", "spool-is-directory", scan, no_scan_event},
      {"spool_is_fifo_scan", "spool-is-fifo", scan, no_scan_event},
      {"no_spool_signoff", "no-spool", signoff, signoff_event("[]")},
      // Reads that stop at the time budget or the length limit keep the bodies read before.
      {"endless_view_scan", "spool-endless-view", scan, no_scan_event},
      {"endless_view_signoff", "spool-endless-view", signoff, signoff_event("[]")},
      {"endless_row_scan", "spool-endless-row", scan,
       scan_event("1", R"(["before the endless row"])")},
      {"huge_row_scan", "spool-huge-row", scan, scan_event("1", R"(["before the huge row"])")},
      {"big_row_scan", "spool-big-row", scan, scan_event("1", R"(["before the big row"])")},
      {"many_rows_scan", "spool-many-rows", scan, scan_event("1000000", many_empty_bodies)},
      // Spools holding both events that are not opened, since a file beside them (or the spool
      // itself) is shared: the file outside the home stays as it was. The -shm is never opened
      // (the reader keeps the WAL's index in its own memory), so a shared one stops nothing.
      {"shm_hard_linked_scan", "spool-shm-hard-linked", scan, pass},
      {"shm_hard_linked_signoff", "spool-shm-hard-linked", signoff, pass},
      {"wal_hard_linked_scan", "spool-wal-hard-linked", scan, no_scan_event},
      {"journal_hard_linked_scan", "spool-journal-hard-linked", scan, no_scan_event},
      {"spool_second_name_scan", "spool-second-name", scan, no_scan_event},
      // Rows that do not count, and how the list shows the ones that are read.
      {"delivered_events_scan", "events-delivered", scan, scan_event("1", R"(["pulse"])")},
      {"delivered_events_signoff", "events-delivered", signoff, signoff_event(R"(["pulse"])")},
      {"type_in_single_quotes_scan", "type-in-single-quotes", scan,
       scan_event(
           "1",
           R"(["<event type='file_drop' kind=\"commune\">phase 30 scan-emit test body</event>"])")},
      {"blanks_around_kind_equals_scan", "blanks-around-kind-equals", scan,
       scan_event(
           "1",
           R"(["<event type=\"file_drop\" kind = \"commune\">phase 30 scan-emit test body</event>"])")},
      {"kind_marker_only_scan", "kind-marker-only", scan,
       scan_event("1", R"(["<event kind=\"commune\">phase 30 scan-emit test body</event>"])")},
      {"swapped_kinds_scan", "swapped-kinds", scan,
       scan_event(
           "1",
           R"(["<event type=\"file_drop\" kind=\"signoff\">phase 30 scan-emit test body</event>"])")},
      {"swapped_kinds_signoff", "swapped-kinds", signoff,
       signoff_event(
           R"(["<event type=\"file_drop\" kind=\"commune\">phase 30 e2e signoff body</event>"])")},
      {"type_in_single_quotes_signoff", "type-in-single-quotes", signoff,
       signoff_event(
           R"(["<event type='file_drop' kind=\"signoff\">phase 30 e2e signoff body</event>"])")},
      {"blanks_around_kind_equals_signoff", "blanks-around-kind-equals", signoff,
       signoff_event(
           R"(["<event type=\"file_drop\" kind = \"signoff\">phase 30 e2e signoff body</event>"])")},
      {"kind_marker_only_signoff", "kind-marker-only", signoff,
       signoff_event(R"(["<event kind=\"signoff\">phase 30 e2e signoff body</event>"])")},
      {"ids_out_of_order_scan", "spool-ids-out-of-order", scan,
       scan_event("3", R"(["first", "second", "third"])")},
      // Rows whose body is not text are skipped, and the note counts them by kind.
      {"non_text_bodies_scan", "spool-non-text-bodies", scan,
       scan_event("1", R"(["kept"])") + skipped_note("3 rows", "1 INTEGER, 1 REAL, 1 NULL")},
      {"blob_events_scan", "events-as-blob", scan,
       scan_event("1", R"(["kept"])") + skipped_note("1 row", "1 BLOB")},
      {"invalid_utf8_events_scan", "events-invalid-utf8", scan,
       scan_event("1", R"(["kept"])") + skipped_note("1 row", "1 TEXT not valid UTF-8")},
      {"awkward_bodies_scan", "no-event+awkward-bodies", scan,
       scan_event("6",
                  "[\"say \\\"hi\\\"\", \"back\\\\slash\", \"tab\\there\", \"cr\\rlf\\n\", "
                  "\"esc\\x1b del\\x7f nul\\x00 bell\\x07\", \"na\xc3\xafve \xe2\x98\x83\"]")},
      // Events that count: markers in either order, one event among other rows, an event that
      // a background writer commits while it holds the spool locked.
      {"markers_reversed_scan", "markers-reversed", scan, pass},
      {"markers_reversed_signoff", "markers-reversed", signoff, pass},
      {"event_among_noise_scan", "event-among-noise", scan, pass},
      {"event_among_noise_signoff", "event-among-noise", signoff, pass},
      // The writer the listener left behind, in a session of its own, dies with the run, before
      // it commits: what it had not committed is not read.
      {"spool_locked_briefly_scan", "spool-locked-briefly", scan, no_scan_event},
      // What the listener scenarios never judge: standard output, the drops after the run.
      {"awkward_output_scan", "awkward-output+pending-marker", scan, pass},
      {"drops_taken_scan", "deletes-drops", scan, pass},
      {"drops_taken_signoff", "deletes-drops", signoff, pass},
      {"awkward_output_signoff", "awkward-output", signoff, pass},

      // ---- The signoff confirmation. ---------------------------------------------------------
      {"no_confirmation_signoff", "no-confirmation", signoff, signoff_confirmation("")},
      {"no_confirmation_nor_event_signoff", "no-confirmation+no-event", signoff,
       signoff_confirmation("")},
      {"capitalised_confirmation_signoff", "capitalised-confirmation", signoff,
       signoff_confirmation("Signoff dropped\n")},
      {"confirmation_on_stdout_signoff", "confirmation-on-stdout", signoff,
       signoff_confirmation("")},
      {"awkward_stderr_signoff", "does-nothing+awkward-output", signoff,
       signoff_confirmation(awkward_plain)},
      {"confirmation_mid_line_signoff", "confirmation-mid-line", signoff, pass},

      // ---- The stale signoff: no soft-stop, no deprecated marker, no cut output. --------------
      {"soft_stop_stale", "signoff-always-live", stale, soft_stop_taken("", soft_stop)},
      {"soft_stop_mid_line_stale", "signoff-always-live+confirmation-mid-line", stale,
       soft_stop_taken("", "zandle: signoff dropped after 0.2 s\n")},
      {"soft_stop_before_marker_stale", "signoff-always-live+pending-marker", stale,
       soft_stop_taken(marker, soft_stop)},
      {"both_branches_stale", "both-branches", stale,
       soft_stop_taken("PULSE_TRIGGER\n", stale_status + soft_stop)},
      {"awkward_soft_stop_stale", "signoff-always-live+awkward-output", stale,
       soft_stop_taken(awkward_plain, soft_stop + awkward_plain)},
      {"capitalised_soft_stop_stale", "signoff-always-live+capitalised-confirmation", stale, pass},
      {"soft_stop_on_stdout_stale", "signoff-always-live+confirmation-on-stdout", stale, pass},
      {"soft_stop_broken_by_invalid_byte_stale", "signoff-always-live+invalid-bytes-in-phrases",
       stale, pass},
      {"pending_marker_stale", "pending-marker", stale, marker_emitted("PULSE_TRIGGER\n" + marker)},
      {"pending_marker_with_attributes_stale", "pending-marker-with-attributes", stale,
       marker_emitted(
           "PULSE_TRIGGER\n<zandle_pending_signoff agent=\"x\">stale</zandle_pending_signoff>\n")},
      {"pending_marker_bare_name_stale", "pending-marker-bare-name", stale, pass},
      {"pending_marker_on_stderr_stale", "pending-marker-on-stderr", stale, pass},
      {"soft_stop_past_cap_stale", "buries-soft-stop", stale, stderr_cut},
      {"marker_past_cap_stale", "buries-marker", stale, stdout_cut},
      {"soft_stop_past_cap_before_marker_stale", "buries-soft-stop+pending-marker", stale,
       stderr_cut},
      {"both_past_cap_stale", "buries-soft-stop+buries-marker", stale, stderr_cut},
      // A phrase in the kept part fails its own check first, and the message says what was cut.
      {"soft_stop_before_cut_stale", "signoff-always-live+buries-soft-stop", stale,
       soft_stop_taken("", soft_stop + kept_then_cut_note("16"))},
      {"marker_before_cut_stale", "pending-marker+buries-marker", stale,
       marker_emitted("PULSE_TRIGGER\n" + marker + kept_then_cut_note("25"))},

      // ---- The init-stale status. ------------------------------------------------------------
      {"no_status_init_stale", "does-nothing", init_stale, status_missing("Some(0)", "", "")},
      {"no_status_killed_init_stale", "does-nothing+killed-by-signal", init_stale,
       status_missing("None", "", "")},
      {"soft_stop_instead_init_stale", "signoff-always-live", init_stale,
       status_missing("Some(0)", "", soft_stop)},
      {"status_with_blank_init_stale", "status-with-blank", init_stale,
       status_missing("Some(0)", "PULSE_TRIGGER\n",
                      "INIT-STALE-SIGNOFF: {agent} leftover drop ignored\n")},
      {"status_for_other_name_init_stale", "status-for-other-name", init_stale,
       status_missing("Some(0)", "PULSE_TRIGGER\n",
                      "INIT-STALE-SIGNOFF:x{agent} leftover drop ignored\n")},
      {"status_on_stdout_init_stale", "status-on-stdout", init_stale,
       status_missing("Some(0)", "PULSE_TRIGGER\n" + stale_status, "")},
      {"status_broken_by_invalid_byte_init_stale", "invalid-bytes-in-phrases", init_stale,
       status_missing("Some(0)", "PULSE_TRIGGER\n",
                      "INIT-STALE-\xef\xbf\xbdSIGNOFF:{agent} leftover drop ignored\n")},
      {"awkward_output_init_stale", "does-nothing+awkward-output", init_stale,
       status_missing("Some(0)", awkward_plain, awkward_plain)},
      {"status_with_longer_name_init_stale", "status-with-longer-name", init_stale, pass},
      {"pending_marker_init_stale", "pending-marker", init_stale, pass},
      {"both_branches_init_stale", "both-branches", init_stale,
       both_branches(stale_status + soft_stop)},
      {"soft_stop_past_cap_init_stale", "buries-soft-stop", init_stale, stderr_cut},
      {"both_branches_before_cut_init_stale", "both-branches+buries-soft-stop", init_stale,
       both_branches(stale_status + soft_stop + kept_then_cut_note("16"))},

      // ---- The context download of a commune drop. -------------------------------------------
      // An empty stdout: the message ends right after ": ".
      {"prints_nothing_commune_download", "does-nothing", commune_download, commune_header("")},
      {"lowercase_headers_commune_download", "lowercase-headers", commune_download,
       commune_header("## pending commune (written {any})\n\ndelta content for SC6\n\n")},
      {"header_without_blank_commune_download", "headers-without-blank", commune_download,
       commune_header("## Pending Commune (written{any})\n\ndelta content for SC6\n\n")},
      {"awkward_output_commune_download", "does-nothing+awkward-output", commune_download,
       commune_header(awkward_plain)},
      {"bare_header_prefix_commune_download", "bare-header-prefix", commune_download, pass},
      {"bodies_first_commune_download", "bodies-first", commune_download, pass},
      {"stderr_chatter_commune_download", "stderr-chatter", commune_download, pass},
      {"no_body_commune_download", "no-bodies", commune_download,
       commune_body(commune_header_line)},
      {"no_body_and_drop_taken_commune_download", "no-bodies+deletes-drops", commune_download,
       commune_body(commune_header_line)},
      {"drop_deleted_commune_download", "deletes-drops", commune_download, commune_drop_kept},
      {"drop_renamed_commune_download", "renames-drops", commune_download, commune_drop_kept},
      {"drop_deleted_and_no_context_commune_download", "deletes-drops+no-context-file",
       commune_download, commune_drop_kept},
      // Without the context file the listing shows what lies directly under .vrk.
      {"no_context_commune_download", "no-context-file", commune_download, context_created("[]")},
      {"context_without_agent_dir_commune_download", "context-without-agent-dir", commune_download,
       context_created(R"(["{home}/.vrk/sollos"])")},
      {"context_at_vrk_root_commune_download", "context-at-vrk-root", commune_download,
       context_created(R"(["{home}/.vrk/live_context.md"])")},
      {"context_is_directory_commune_download", "context-is-directory", commune_download,
       context_is_directory},
      {"context_is_fifo_commune_download", "context-is-fifo", commune_download, context_is_fifo},
      {"context_invalid_utf8_commune_download", "context-invalid-utf8", commune_download,
       context_invalid},
      {"context_invalid_utf8_and_lowercase_commune_download",
       "context-lowercase-headers+context-invalid-utf8", commune_download, context_invalid},
      {"context_lowercase_headers_commune_download", "context-lowercase-headers", commune_download,
       context_header(quoted_sections("## pending commune (written {any})\n\ndelta content for "
                                      "SC6\n\n"))},
      {"context_lowercase_headers_no_body_commune_download",
       "context-lowercase-headers+context-no-bodies", commune_download,
       context_header(quoted_sections("## pending commune (written {any})\n\n"))},
      {"context_no_body_commune_download", "context-no-bodies", commune_download,
       context_body(quoted_sections(commune_header_line))},
      {"awkward_context_commune_download", "context-no-bodies+context-awkward", commune_download,
       context_body(quoted(line_ends_escaped(commune_header_line) + awkward_quoted))},

      // ---- The context download of both drops. -----------------------------------------------
      {"prints_nothing_both_download", "does-nothing", both_download, no_commune_header},
      {"signoff_section_only_both_download", "signoff-section-only", both_download,
       no_commune_header},
      {"lowercase_headers_both_download", "lowercase-headers", both_download, no_commune_header},
      {"commune_section_only_both_download", "commune-section-only", both_download,
       no_signoff_header},
      // Positions are byte offsets of first occurrences; every header is 53 bytes long.
      {"signoff_first_both_download", "signoff-first", both_download,
       append_order("73", "0", signoff_two + commune_one)},
      {"signoff_commune_signoff_both_download", "signoff-commune-signoff", both_download,
       append_order("73", "0", signoff_two + commune_one + signoff_two)},
      {"signoff_first_without_bodies_both_download", "signoff-first+no-bodies", both_download,
       append_order("55", "0", signoff_header_line + commune_header_line)},
      {"commune_signoff_commune_both_download", "commune-signoff-commune", both_download, pass},
      {"bodies_first_both_download", "bodies-first", both_download, pass},
      {"bare_header_prefix_both_download", "bare-header-prefix", both_download, pass},
      {"no_bodies_both_download", "no-bodies", both_download, no_commune_body},
      {"no_signoff_body_both_download", "no-signoff-body", both_download, no_signoff_body},
      {"no_signoff_body_and_drops_taken_both_download", "no-signoff-body+deletes-drops",
       both_download, no_signoff_body},
      {"drops_deleted_both_download", "deletes-drops", both_download, commune_drop_must_persist},
      {"drops_renamed_both_download", "renames-drops", both_download, commune_drop_must_persist},
      {"signoff_drop_deleted_both_download", "deletes-signoff-drop", both_download,
       signoff_drop_must_persist},
      {"signoff_drop_deleted_and_no_context_both_download", "deletes-signoff-drop+no-context-file",
       both_download, signoff_drop_must_persist},
      // No listing here: the message ends with the path.
      {"no_context_both_download", "no-context-file", both_download, both_context_created},
      {"context_without_agent_dir_both_download", "context-without-agent-dir", both_download,
       both_context_created},
      {"context_is_directory_both_download", "context-is-directory", both_download,
       context_is_directory},
      {"context_invalid_utf8_both_download", "context-invalid-utf8", both_download,
       context_invalid},
      {"context_invalid_utf8_and_lowercase_both_download",
       "context-lowercase-headers+context-invalid-utf8", both_download, context_invalid},
      {"context_lowercase_headers_both_download", "context-lowercase-headers", both_download,
       no_context_commune_header},
      {"context_signoff_only_both_download", "context-signoff-only", both_download,
       no_context_commune_header},
      {"context_commune_only_both_download", "context-commune-only", both_download,
       no_context_signoff_header},
      {"context_signoff_first_both_download", "context-signoff-first", both_download,
       context_order(quoted_sections(signoff_two + commune_one))},
      {"context_signoff_commune_signoff_both_download", "context-signoff-commune-signoff",
       both_download, context_order(quoted_sections(signoff_two + commune_one + signoff_two))},
      {"context_signoff_first_without_bodies_both_download",
       "context-signoff-first+context-no-bodies", both_download,
       context_order(quoted_sections(signoff_header_line + commune_header_line))},
      {"awkward_context_signoff_first_both_download", "context-signoff-first+context-awkward",
       both_download,
       context_order(quoted(line_ends_escaped(signoff_two + commune_one) + awkward_quoted))},
      {"context_no_bodies_both_download", "context-no-bodies", both_download,
       no_context_commune_body},
      {"context_no_signoff_body_both_download", "context-no-signoff-body", both_download,
       no_context_signoff_body},

      // ---- Ways out of the test home: evidence is read only inside the held home. ------------
      // The home moved away with a link to a fake home in its place, whose spool holds both
      // events in its WAL or behind a hot journal: nothing of the fake is read or rolled back.
      {"home_swapped_for_wal_fake_scan", "home-swapped-for-wal-fake", scan,
       no_scan_event + spool_outside_note},
      {"home_swapped_for_wal_fake_signoff", "home-swapped-for-wal-fake", signoff,
       signoff_event("[]") + spool_outside_note},
      {"home_swapped_for_hot_journal_fake_scan", "home-swapped-for-hot-journal-fake", scan,
       no_scan_event + spool_outside_note},
      // A context file that links out stops the test at the read, whatever the link leads to.
      {"context_linked_outside_commune_download", "context-linked-outside", commune_download,
       context_is_link},
      {"context_linked_outside_both_download", "context-linked-outside", both_download,
       context_is_link},
      {"context_linked_to_passwd_commune_download", "context-linked-to-passwd", commune_download,
       context_is_link},
      {"context_linked_to_passwd_both_download", "context-linked-to-passwd", both_download,
       context_is_link},
      // A drop replaced by a link to itself moved outside is not left in place.
      {"drop_linked_outside_commune_download", "drops-linked-outside", commune_download,
       commune_drop_kept + drop_link_note("commune")},
      {"drops_linked_outside_both_download", "drops-linked-outside", both_download,
       commune_drop_must_persist + drop_link_note("commune")},
      // Links that stay in the home are followed, as a CLI that swaps a new version of a file in
      // atomically keeps one; a link that climbs above the home is refused at the link.
      {"spool_linked_beside_scan", "spool-linked-beside", scan, pass},
      {"spool_linked_beside_signoff", "spool-linked-beside", signoff, pass},
      {"context_linked_beside_commune_download", "context-linked-beside", commune_download, pass},
      {"context_linked_beside_both_download", "context-linked-beside", both_download, pass},
      {"drops_linked_beside_both_download", "drops-linked-beside", both_download, pass},
      {"spool_linked_above_home_scan", "spool-linked-above-home", scan,
       no_scan_event + spool_note("not read", "is a symbolic link")},
      // A process left behind exchanges the spool's name with a second name of an outside file,
      // beside a hot journal that rolls both events back: either way no event is read, and the
      // outside file stays as it was.
      {"spool_names_swapped_while_read_scan", "spool-names-swapped-while-read", scan,
       no_scan_event},
      // A home moved within its file system is still the home: read there, removed there.
      {"home_moved_scan", "moves-home", scan, pass},
      {"home_moved_commune_download", "moves-home", commune_download, pass},

      // ---- Why a spool gave no event: the note after the message. ----------------------------
      {"no_spool_says_why_scan", "no-spool", scan,
       no_scan_event + spool_note("not read", "{home}/.vrk: No such file or directory")},
      {"spool_is_fifo_says_why_scan", "spool-is-fifo", scan,
       no_scan_event + spool_note("not read", "is a FIFO")},
      {"spool_not_a_database_says_why_scan", "spool-not-a-database", scan,
       no_scan_event + spool_note("not read", "SQLite: file is not a database")},
      {"wal_hard_linked_says_why_scan", "spool-wal-hard-linked", scan,
       no_scan_event +
           spool_note("not read",
                      "{home}/.vrk/zandlery/{agent}-sollo/spool.db-wal: has 2 names (hard links)")},
      {"endless_view_says_why_signoff", "spool-endless-view", signoff,
       signoff_event("[]") + spool_note("not read", "the read took longer than 10 s")},
      {"endless_row_says_why_scan", "spool-endless-row", scan,
       scan_event("1", R"(["before the endless row"])") +
           spool_note("read only in part", "the read took longer than 10 s")},
      {"big_row_says_why_scan", "spool-big-row", scan,
       scan_event("1", R"(["before the big row"])") +
           spool_note("read only in part", "the bodies came to more than 67108864 bytes")},
      {"many_rows_says_why_scan", "spool-many-rows", scan,
       scan_event("1000000", many_empty_bodies) +
           spool_note("read only in part", "the bodies numbered more than 1000000")},
  };
}

}  // namespace

std::span<const Case> scenario_cases() {
  static const std::vector<Case> cases = make_cases();
  return cases;
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

}  // namespace scenarios_selftests
