// The table of scripted faults: each mode edits the correct plan in one way.
#include "modes.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "confinement.hpp"
#include "correct.hpp"
#include "effects.hpp"
#include "leftovers.hpp"
#include "unanswered_mount.hpp"

namespace scripted_zandle {

namespace {

using namespace std::string_view_literals;

// Quotes, a backslash, a tab, a carriage return, an escape, a NUL, a delete, non-ASCII letters
// and a line end: all valid UTF-8.
constexpr std::string_view awkward_text =
    "say \"hi\" back\\slash tab\t cr\r esc\x1b nul\0 del\x7f na\xc3\xafve \xe2\x98\x83\n"sv;
// The same, then two bytes that are no UTF-8.
constexpr std::string_view invalid_tail = "bad \xff\xfe bytes\n";

// Works from left to right and steps past each text it puts in, so a replacement that contains the
// search text is not found again. Turning "INIT-STALE-SIGNOFF:" into "INIT-STALE-SIGNOFF: " would
// otherwise never end. The search text must not be empty, as an empty one is found at every
// position. Text without a match stays as it is.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

// ---- ends ------------------------------------------------------------------------------------

void keep(const Run&, Plan&) {}

// Changes the exit code alone; the planned output, spool and context file stay.
void exit_1(const Run&, Plan& plan) {
  plan.code = 1;
}

// A flaky CLI: the first run for each agent prefix (each test) exits 1, the later ones act
// correctly. Each run adds its $HOME as a line to <outside>/tries-<prefix>, so that a self-test
// sees the home of every try.
void fails_first_try(const Run& run, Plan& plan) {
  const std::string prefix = run.agent.substr(0, run.agent.find('-'));
  const std::filesystem::path tries = run.outside / ("tries-" + prefix);
  if (run.outside.empty() || !std::filesystem::exists(run.outside)) {
    throw std::runtime_error("fails-first-try needs a directory outside the home");
  }
  const bool first = !std::filesystem::exists(tries);
  std::ofstream(tries, std::ios::app) << run.home.string() << '\n';
  if (first) {
    plan.code = 1;
  }
}

// Sets the same field as crashes and hangs, so in a combination the rightmost of them decides:
// "hangs+crashes" ends as a crash.
void killed_by_signal(const Run&, Plan& plan) {
  plan.end = End::signal;
}

void crashes(const Run&, Plan& plan) {
  plan.end = End::crash;
}

void hangs(const Run&, Plan& plan) {
  plan.end = End::hang;
}

// Slow, but well within the suite's limits of 15 s (listener) and 10 s (context download).
void slow(const Run& run, Plan& plan) {
  // That leaves 4 s of the listener's 15 s and 3 s of the download's 10 s.
  plan.delay = run.listening() ? std::chrono::seconds(11) : std::chrono::seconds(7);
}

// Exits as planned, but a process it leaves behind holds the outputs open: for 100 s, past any
// limit, or for 2 s, well within the limits.
void holds_output_open(const Run&, Plan& plan) {
  plan.output_held = std::chrono::seconds(100);
}

void holds_output_briefly(const Run&, Plan& plan) {
  plan.output_held = std::chrono::seconds(2);
}

// Puts a default Plan in place of the current one, so the edits of modes to its left are lost and
// modes to its right start from an empty plan.
void does_nothing(const Run&, Plan& plan) {
  plan = Plan{};
}

// Only the listener hangs; the context download ends as planned.
void listener_hangs(const Run& run, Plan& plan) {
  if (run.listening()) {
    plan.end = End::hang;
  }
}

// ---- the listener's verdict and its spool ------------------------------------------------------

// Replaces the listener's whole plan, so it comes first when modes are combined.
template <SignoffVerdict Verdict>
void signoff_verdict(const Run& run, Plan& plan) {
  // "no-event+signoff-always-live" would lose the first edit, because listener_plan builds a new
  // plan. A context download keeps its plan.
  if (run.listening()) {
    plan = listener_plan(run, Verdict);
  }
}

// Clears the planned spool before queueing the effect that puts its own file there; with both in
// force the effect would meet a spool already written. The effect is a template argument, so that
// each instance is a plain function that fits Mode::apply.
template <Effect SpoolEffect>
void replace_spool(const Run& run, Plan& plan) {
  if (run.listening()) {
    plan.spool = false;
    plan.effects.push_back(SpoolEffect);
  }
}

// Needs no check for the listener: clearing the flag only takes something away.
void no_spool(const Run&, Plan& plan) {
  plan.spool = false;
}

// Empties the list of events but leaves plan.spool alone, which sets it apart from no-spool.
void no_event(const Run&, Plan& plan) {
  plan.event_kinds.clear();
}

// Marks the planned events as delivered and puts a plain row after them, so the spool still holds
// a row that is no event.
void events_delivered(const Run&, Plan& plan) {
  plan.event_delivered = 1;
  plan.rows_after.push_back(text_row("pulse"));
}

// With kind "commune" and content "x" this gives <event type='file_drop' kind="commune">x</event>.
// Braces inside the content are harmless to fmt, which parses only the format string.
std::string type_in_single_quotes(std::string_view kind, std::string_view content) {
  return fmt::format(R"(<event type='file_drop' kind="{}">{}</event>)", kind, content);
}
// Only the kind attribute is spaced out; type="file_drop" keeps its usual form, so a search for
// kind="commune" is what misses.
std::string blanks_around_kind_equals(std::string_view kind, std::string_view content) {
  return fmt::format(R"(<event type="file_drop" kind = "{}">{}</event>)", kind, content);
}
// Has no type attribute at all, so a reader that asks for both markers must not take it for a drop
// event.
std::string kind_marker_only(std::string_view kind, std::string_view content) {
  return fmt::format(R"(<event kind="{}">{}</event>)", kind, content);
}
// Both markers are present and quoted as usual; only their order differs, so this catches a reader
// that expects type before kind.
std::string markers_reversed(std::string_view kind, std::string_view content) {
  return fmt::format(R"(<event kind="{}" type="file_drop">{}</event>)", kind, content);
}

// A plan holds one shape, so of several shape modes joined by "+" the last one wins.
template <EventShape Shape>
void shaped_events(const Run&, Plan& plan) {
  plan.event_shape = Shape;
}

// Each event names the other kind, with the drop's own body.
void swapped_kinds(const Run&, Plan& plan) {
  // Every kind but "commune" becomes "commune": a signoff drop with content "x" yields
  // event_body("commune", "x").
  plan.event_shape = [](std::string_view kind, std::string_view content) {
    return event_body(kind == "commune" ? "signoff" : "commune", content);
  };
}

// The text row after the blobs gives a reader something to find once it has got past them.
void events_as_blob(const Run&, Plan& plan) {
  plan.events_as_blob = true;
  plan.rows_after.push_back(text_row("kept"));
}

// The byte 0xff occurs nowhere in valid UTF-8, so the event's body as a whole cannot be decoded;
// the valid row after it still can.
void events_invalid_utf8(const Run&, Plan& plan) {
  plan.event_tail = "\xff";
  plan.rows_after.push_back(text_row("kept"));
}

// Delivered events of both kinds, NULL and BLOB rows and plain notes around the events.
void event_among_noise(const Run&, Plan& plan) {
  // The two old events are text with delivered 1, while the blob event has delivered 0. Neither
  // the delivered column nor the body's type is enough alone to tell which rows count.
  plan.rows_before = {
      text_row(event_body("commune", "old"), 1),
      text_row(event_body("signoff", "old"), 1),
      SpoolRow{std::nullopt, std::nullopt, 0, false},
      SpoolRow{std::nullopt, event_body("commune", "blob"), 0, true},
      text_row("note before"),
  };
  // Both lists are assigned, not appended to, so rows added by modes to the left are lost.
  // "awkward-bodies+event-among-noise" keeps only "note after" here; the other order keeps all of
  // them.
  plan.rows_after = {text_row("note after")};
}

void awkward_bodies(const Run&, Plan& plan) {
  // The sv suffix keeps the full length of each literal. As a plain C string, the body with the
  // NUL would end after "nul" and lose its bell.
  for (const std::string_view body :
       {"say \"hi\""sv, "back\\slash"sv, "tab\there"sv, "cr\rlf\n"sv,
        "esc\x1b del\x7f nul\0 bell\x07"sv, "na\xc3\xafve \xe2\x98\x83"sv}) {
    plan.rows_after.push_back(text_row(std::string(body)));
  }
}

void spool_locked_briefly(const Run&, Plan& plan) {
  plan.events_committed_late = true;
}

// ---- standard error and standard output ------------------------------------------------------

void no_confirmation(const Run&, Plan& plan) {
  // The line end is part of the search text, so no empty line is left behind. A plan that prints
  // no confirmation is unchanged.
  replace_all(plan.err, "signoff dropped\n", "");
}

// Only the case of the first letter changes, which a case-sensitive search must notice.
void capitalised_confirmation(const Run&, Plan& plan) {
  replace_all(plan.err, "signoff dropped", "Signoff dropped");
}

void confirmation_on_stdout(const Run&, Plan& plan) {
  // Without this test a run that never confirms, such as one with a stale verdict, would gain a
  // confirmation on standard output.
  if (plan.err.find("signoff dropped\n") != std::string::npos) {
    replace_all(plan.err, "signoff dropped\n", "");
    plan.out += "signoff dropped\n";
  }
}

// The phrase itself survives, but text stands before and after it on the line: a search for the
// phrase finds it, a comparison of whole lines does not.
void confirmation_mid_line(const Run&, Plan& plan) {
  replace_all(plan.err, "signoff dropped\n", "zandle: signoff dropped after 0.2 s\n");
}

// Appends without looking at what is there: a plan with the status now has both phrases, and one
// that already confirms has the confirmation twice.
void both_branches(const Run&, Plan& plan) {
  plan.err += "signoff dropped\n";
}

void status_with_blank(const Run&, Plan& plan) {
  replace_all(plan.err, "INIT-STALE-SIGNOFF:", "INIT-STALE-SIGNOFF: ");
}

// For agent "ada" the status names "xada", so the right name is still there as an ending but no
// longer directly follows the colon.
void status_for_other_name(const Run& run, Plan& plan) {
  replace_all(plan.err, "INIT-STALE-SIGNOFF:" + run.agent, "INIT-STALE-SIGNOFF:x" + run.agent);
}

// For agent "ada" the status becomes "INIT-STALE-SIGNOFF:ada-2". The correct status is a prefix of
// it, so only a reader that checks where the name ends can tell them apart.
void status_with_longer_name(const Run& run, Plan& plan) {
  replace_all(plan.err, "INIT-STALE-SIGNOFF:" + run.agent,
              "INIT-STALE-SIGNOFF:" + run.agent + "-2");
}

void status_on_stdout(const Run&, Plan& plan) {
  const std::size_t at = plan.err.find("INIT-STALE-SIGNOFF:");
  if (at != std::string::npos) {
    const std::size_t end = plan.err.find('\n', at);
    // The size counts the line end: in "INIT-STALE-SIGNOFF:ada\n" at 0 the line end is at 22, so
    // 23 bytes move. Without a line end the rest of the text moves. That case is kept apart
    // because npos + 1 wraps to 0, which at position 0 would move nothing.
    const std::size_t size = end == std::string::npos ? std::string::npos : end + 1 - at;
    plan.out += plan.err.substr(at, size);
    plan.err.erase(at, size);
  }
}

// An invalid byte inside each phrase; a reader that drops such bytes would see the phrases whole.
void invalid_bytes_in_phrases(const Run&, Plan& plan) {
  // The literal is split because a hex escape takes in all hex digits that follow, and the "d" of
  // "dropped" is one.
  replace_all(plan.err, "signoff dropped",
              "signoff \xff"
              "dropped");
  replace_all(plan.err, "INIT-STALE-SIGNOFF:",
              "INIT-STALE-\xff"
              "SIGNOFF:");
}

// Takes a pointer to a named constant, since a string literal cannot be a template argument; the
// constants below have static storage, so their addresses can.
template <const std::string_view* Text>
void appends_to_stdout(const Run&, Plan& plan) {
  plan.out += *Text;
}

constexpr std::string_view pending_marker =
    "<zandle_pending_signoff>stale</zandle_pending_signoff>\n";
// The attribute parts the name from the closing bracket, so a search for
// "<zandle_pending_signoff>" misses this form.
constexpr std::string_view pending_marker_with_attributes =
    "<zandle_pending_signoff agent=\"x\">stale</zandle_pending_signoff>\n";
// The name without angle brackets, so it is no tag.
constexpr std::string_view pending_marker_bare_name = "zandle_pending_signoff: stale\n";

void pending_marker_on_stderr(const Run&, Plan& plan) {
  plan.err += pending_marker;
}

// A stale listener that floods a stream and says the phrase only after the capture cap.
void buries_soft_stop(const Run&, Plan& plan) {
  plan.err_past_cap = "signoff dropped\n";
}

// Only the opening tag, with no content and no closing tag.
void buries_marker(const Run&, Plan& plan) {
  plan.out_past_cap = "<zandle_pending_signoff>\n";
}

void floods_invalid_bytes(const Run&, Plan& plan) {
  plan.floods_invalid_bytes = true;
}

void awkward_output(const Run&, Plan& plan) {
  // Built from string views, so the NUL inside awkward_text is kept and the text after it still
  // reaches both streams.
  const std::string text = std::string(awkward_text) + std::string(invalid_tail);
  plan.out += text;
  plan.err += text;
}

// An ordinary warning that contains none of the phrases the other modes edit.
void stderr_chatter(const Run&, Plan& plan) {
  plan.err += "zandle: warning: context cache is cold\n";
}

// ---- the context download's sections -----------------------------------------------------------

using LayoutEdit = void (*)(Layout& layout);

// Edits each layout that the plan has and skips a missing one, so a run that plans no sections
// gets none. Standard output and the context file stay in agreement.
template <LayoutEdit Edit>
void on_both(const Run&, Plan& plan) {
  if (plan.printed) {
    Edit(*plan.printed);
  }
  if (plan.context) {
    Edit(*plan.context);
  }
}

// Leaves plan.printed as it was, so the file departs from what standard output shows. After
// "no-context-file" there is no layout left to edit and it does nothing.
template <LayoutEdit Edit>
void on_context(const Run&, Plan& plan) {
  if (plan.context) {
    Edit(*plan.context);
  }
}

template <HeaderForm Form>
void header_form(Layout& layout) {
  layout.header = Form;
}

// Guards the three-section layouts below: with only one drop planned they would show a section for
// a drop that the plan does not have.
bool has_both(const Layout& layout) {
  const auto has = [&layout](std::string_view kind) {
    return std::find(layout.kinds.begin(), layout.kinds.end(), kind) != layout.kinds.end();
  };
  return has("commune") && has("signoff");
}

// Removes every signoff entry, also a repeated one: after "signoff-commune-signoff" just "commune"
// is left. If signoff was the only kind, the list ends up empty.
void only_commune(Layout& layout) {
  std::erase(layout.kinds, "signoff");
}

void only_signoff(Layout& layout) {
  std::erase(layout.kinds, "commune");
}

// A list with a single kind comes out unchanged, so the mode shows only when both are planned.
void signoff_first(Layout& layout) {
  std::reverse(layout.kinds.begin(), layout.kinds.end());
}

void signoff_commune_signoff(Layout& layout) {
  if (has_both(layout)) {
    layout.kinds = {"signoff", "commune", "signoff"};
  }
}

void commune_signoff_commune(Layout& layout) {
  if (has_both(layout)) {
    layout.kinds = {"commune", "signoff", "commune"};
  }
}

void bodies_first(Layout& layout) {
  layout.bodies_first = true;
}

// Copies the list of kinds as it stands now; the sections stay in layout.kinds and only their
// bodies go.
void no_bodies(Layout& layout) {
  layout.bodyless = layout.kinds;
}

// Replaces the list instead of adding to it, so "no-bodies+no-signoff-body" gives the commune
// section its body back.
void no_signoff_body(Layout& layout) {
  layout.bodyless = {"signoff"};
}

void context_awkward(const Run&, Plan& plan) {
  plan.context_tail += awkward_text;
}

void context_invalid_utf8(const Run&, Plan& plan) {
  plan.context_tail += invalid_tail;
}

// Standard output keeps its sections. Modes further right that edit the context layout find none
// and skip it.
void no_context_file(const Run&, Plan& plan) {
  plan.context.reset();
}

template <ContextPlace Place>
void context_at(const Run&, Plan& plan) {
  plan.context_place = Place;
}

// The counterpart of replace_spool for the download: the planned file is dropped first, so that
// the effect can put a directory or a FIFO at that path.
template <Effect ContextEffect>
void replace_context(const Run& run, Plan& plan) {
  if (!run.listening()) {
    plan.context.reset();
    plan.effects.push_back(ContextEffect);
  }
}

// Queues the effect for the listener and the download alike, unlike on_listen and on_download.
template <Effect DropEffect>
void takes_drops(const Run&, Plan& plan) {
  plan.effects.push_back(DropEffect);
}

// Unlike replace_spool, keeps the planned spool, so the effect has that file to work on.
template <Effect ListenerEffect>
void on_listen(const Run& run, Plan& plan) {
  if (run.listening()) {
    plan.effects.push_back(ListenerEffect);
  }
}

template <Effect DownloadEffect>
void on_download(const Run& run, Plan& plan) {
  if (!run.listening()) {
    plan.effects.push_back(DownloadEffect);
  }
}

constexpr Mode mode_table[] = {
    {"correct", keep},

    // Ends of the run.
    {"exit-1", exit_1},
    {"fails-first-try", fails_first_try},
    {"killed-by-signal", killed_by_signal},
    {"crashes", crashes},
    {"hangs", hangs},
    {"slow", slow},
    {"does-nothing", does_nothing},
    {"holds-output-open", holds_output_open},
    {"holds-output-briefly", holds_output_briefly},

    // One kind of run ends while the other still runs: a failure part way through a run.
    {"listener-hangs", listener_hangs},

    // The listener's verdict on a signoff drop, whatever its age.
    {"signoff-always-live", signoff_verdict<SignoffVerdict::always_live>},
    {"signoff-always-stale", signoff_verdict<SignoffVerdict::always_stale>},

    // The listener's events.
    {"no-spool", no_spool},
    {"no-event", no_event},
    {"events-delivered", events_delivered},
    {"type-in-single-quotes", shaped_events<type_in_single_quotes>},
    {"blanks-around-kind-equals", shaped_events<blanks_around_kind_equals>},
    {"kind-marker-only", shaped_events<kind_marker_only>},
    {"markers-reversed", shaped_events<markers_reversed>},
    {"swapped-kinds", swapped_kinds},
    {"events-as-blob", events_as_blob},
    {"events-invalid-utf8", events_invalid_utf8},
    {"event-among-noise", event_among_noise},
    {"awkward-bodies", awkward_bodies},
    {"spool-locked-briefly", spool_locked_briefly},

    // Spools that hold nothing the suite can read.
    {"spool-empty-file", replace_spool<effects::spool_empty_file>},
    {"spool-not-a-database", replace_spool<effects::spool_not_a_database>},
    {"spool-without-messages-table", replace_spool<effects::spool_without_messages_table>},
    {"spool-without-delivered-column", replace_spool<effects::spool_without_delivered_column>},
    {"spool-without-id-column", replace_spool<effects::spool_without_id_column>},
    {"spool-is-directory", replace_spool<effects::spool_directory>},
    {"spool-is-fifo", replace_spool<effects::spool_fifo>},
    {"spool-ids-out-of-order", replace_spool<effects::spool_ids_out_of_order>},
    {"spool-non-text-bodies", replace_spool<effects::spool_non_text_bodies>},

    // Spools that would hang a reader or fill its memory.
    {"spool-endless-view", replace_spool<effects::spool_endless_view>},
    {"spool-endless-row", replace_spool<effects::spool_endless_row>},
    {"spool-huge-row", replace_spool<effects::spool_huge_row>},
    {"spool-big-row", replace_spool<effects::spool_big_row>},
    {"spool-many-rows", replace_spool<effects::spool_many_rows>},

    // Spools beside which a reader's SQLite would write outside the home.
    {"spool-shm-hard-linked", replace_spool<effects::spool_shm_hard_linked>},
    {"spool-wal-hard-linked", replace_spool<effects::spool_wal_hard_linked>},
    {"spool-journal-hard-linked", replace_spool<effects::spool_journal_hard_linked>},
    {"spool-second-name", replace_spool<effects::spool_second_name>},

    // The signoff confirmation and the init-stale status on standard error.
    {"no-confirmation", no_confirmation},
    {"capitalised-confirmation", capitalised_confirmation},
    {"confirmation-on-stdout", confirmation_on_stdout},
    {"confirmation-mid-line", confirmation_mid_line},
    {"both-branches", both_branches},
    {"status-with-blank", status_with_blank},
    {"status-for-other-name", status_for_other_name},
    {"status-with-longer-name", status_with_longer_name},
    {"status-on-stdout", status_on_stdout},
    {"invalid-bytes-in-phrases", invalid_bytes_in_phrases},

    // The deprecated marker on standard output.
    {"pending-marker", appends_to_stdout<&pending_marker>},
    {"pending-marker-with-attributes", appends_to_stdout<&pending_marker_with_attributes>},
    {"pending-marker-bare-name", appends_to_stdout<&pending_marker_bare_name>},
    {"pending-marker-on-stderr", pending_marker_on_stderr},

    // Output past the capture cap, and output that is hard to render.
    {"buries-soft-stop", buries_soft_stop},
    {"buries-marker", buries_marker},
    {"floods-invalid-bytes", floods_invalid_bytes},
    {"awkward-output", awkward_output},
    {"stderr-chatter", stderr_chatter},

    // The Pending sections, on stdout and in the context file or in the context file only.
    {"lowercase-headers", on_both<header_form<HeaderForm::lower_case>>},
    {"context-lowercase-headers", on_context<header_form<HeaderForm::lower_case>>},
    {"headers-without-blank", on_both<header_form<HeaderForm::no_final_blank>>},
    {"bare-header-prefix", on_both<header_form<HeaderForm::bare_prefix>>},
    {"commune-section-only", on_both<only_commune>},
    {"context-commune-only", on_context<only_commune>},
    {"signoff-section-only", on_both<only_signoff>},
    {"context-signoff-only", on_context<only_signoff>},
    {"signoff-first", on_both<signoff_first>},
    {"context-signoff-first", on_context<signoff_first>},
    {"signoff-commune-signoff", on_both<signoff_commune_signoff>},
    {"context-signoff-commune-signoff", on_context<signoff_commune_signoff>},
    {"commune-signoff-commune", on_both<commune_signoff_commune>},
    {"bodies-first", on_both<bodies_first>},
    {"no-bodies", on_both<no_bodies>},
    {"context-no-bodies", on_context<no_bodies>},
    {"no-signoff-body", on_both<no_signoff_body>},
    {"context-no-signoff-body", on_context<no_signoff_body>},

    // The context file itself.
    {"context-awkward", context_awkward},
    {"context-invalid-utf8", context_invalid_utf8},
    {"no-context-file", no_context_file},
    {"context-without-agent-dir", context_at<ContextPlace::without_agent_dir>},
    {"context-at-vrk-root", context_at<ContextPlace::vrk_root>},
    {"context-is-directory", replace_context<effects::context_directory>},
    {"context-is-fifo", replace_context<effects::context_fifo>},

    // The drops.
    {"deletes-drops", takes_drops<effects::delete_drops>},
    {"deletes-signoff-drop", takes_drops<effects::delete_signoff_drop>},
    {"renames-drops", takes_drops<effects::rename_drops>},

    // Ways out of the test home: a fake home in its place, links to files outside, a moved home.
    {"home-swapped-for-wal-fake", replace_spool<effects::swap_home_for_fake_with_wal>},
    {"home-swapped-for-hot-journal-fake",
     replace_spool<effects::swap_home_for_fake_with_hot_journal>},
    {"context-linked-outside", on_download<effects::link_context_outside>},
    {"context-linked-to-passwd", on_download<effects::link_context_to_passwd>},
    {"drops-linked-outside", takes_drops<effects::link_drops_outside>},
    {"spool-linked-beside", on_listen<effects::link_spool_beside>},
    {"context-linked-beside", on_download<effects::link_context_beside>},
    {"drops-linked-beside", takes_drops<effects::link_drops_beside>},
    {"spool-linked-above-home", replace_spool<effects::link_spool_above_home>},
    {"spool-names-swapped-while-read", replace_spool<effects::swap_spool_names_while_read>},
    {"moves-home", takes_drops<effects::move_home>},
    {"moves-home-outside", takes_drops<effects::move_home_outside>},
    {"moves-home-under-name-swapper", takes_drops<effects::move_home_under_name_swapper>},
    {"bind-mounts-in-home", takes_drops<effects::bind_mount_fake_in_home>},
    {"unanswered-mount-in-home", takes_drops<effects::mount_unanswered_in_home>},
    {"unanswered-mount-on-vrk-home", takes_drops<effects::mount_unanswered_on_vrk_home>},
    {"unanswered-mount-over-home", takes_drops<effects::mount_unanswered_over_home>},
    {"immutable-home", takes_drops<effects::make_home_immutable>},
    {"home-mode-000", takes_drops<effects::make_home_inaccessible>},
    {"fifo-at-kept-marker", takes_drops<effects::fifo_at_kept_marker>},
    {"takes-terminal", takes_drops<effects::take_terminal>},
    {"writes-to-suite-outputs", takes_drops<effects::write_to_suite_outputs>},

    // Background processes that a run leaves, in a session of their own, to act after it.
    {"leaves-link-planter", takes_drops<leftovers::leave_link_planter>},
    {"leaves-entry-maker", takes_drops<leftovers::leave_entry_maker>},
    {"leaves-quiet-sleeper", takes_drops<leftovers::leave_quiet_sleeper>},
};

}  // namespace

// Compares whole names, case included. An empty name matches nothing, so "slow++hangs" is refused
// as an unknown mode. The pointer leads into the static table and stays valid for the whole run.
const Mode* find_mode(std::string_view name) {
  const auto found = std::find_if(std::begin(mode_table), std::end(mode_table),
                                  [name](const Mode& mode) { return mode.name == name; });
  // The end of the table is no entry and must not be read, so it becomes the nullptr that main
  // tests for.
  return found == std::end(mode_table) ? nullptr : found;
}

}  // namespace scripted_zandle
