// The table of scripted behaviours: the correct CLI and the faults the suite must catch.
#include "modes.hpp"

#include <csignal>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "correct.hpp"

namespace scripted {

namespace {

// Maps mode names to functions that act as the correct CLI or show one deviation from it. main
// looks a name up through modes() and calls the entry with the parsed run, and what the entry
// returns becomes the exit code. Entries are plain functions or captureless lambdas, so they
// convert to the function pointer in Mode and share no state. Many go through two helpers, one
// acting out a listener and one a download; each hands the other command to act_correctly, so that
// a fault in one command leaves the other correct.
bool listening(const Run& run) {
  return run.command == Command::listen;
}

// The correct run, with its exit code replaced.
int correct_then_exit(const Run& run, int code) {
  (void)act_correctly(run);
  return code;
}

// A listener that writes `rows` to the spool, prints `err` and exits 0; a download acts correctly.
int listen_with(const Run& run, std::vector<SpoolRow> rows, std::string_view err) {
  if (!listening(run)) {
    return act_correctly(run);
  }
  // The rows are in the database before the message goes out. With no rows, the spool and its
  // empty table are still created.
  write_spool(run, rows);
  print_err(err);
  return 0;
}

// A download that prints `out`, writes `context` to the context file and exits 0.
int download_with(const Run& run, std::string_view out, std::string_view context) {
  if (listening(run)) {
    return act_correctly(run);
  }
  print_out(out);
  write_file_at(run.context_path(), context);
  return 0;
}

// Builds both sections without asking has_drop: a missing drop gives a header dated
// 1970-01-01T00:00:00.000Z and an empty body.
std::string sections_in_reverse(const Run& run) {
  return pending_section(run, "signoff") + pending_section(run, "commune");
}

constexpr Mode mode_table[] = {
    {"correct", act_correctly},

    // Exit codes.
    {"exit-1", [](const Run& run) { return correct_then_exit(run, 1); }},
    {"killed-by-signal",
     [](const Run& run) -> int {
       (void)act_correctly(run);
       // Never returns, so the lambda has no return statement; without the explicit int its type
       // would be deduced as void and not fit Mode::act.
       die_by_signal(SIGKILL);
     }},
    {"hangs",
     [](const Run& run) -> int {
       print_err("hanging\n");
       (void)run;
       hang();
     }},

    // Listener: events.
    {"no-event", [](const Run& run) { return listen_with(run, {}, "signoff dropped\n"); }},
    {"event-delivered",
     [](const Run& run) {
       // Both events are stored, but with delivered 1, so a reader that selects delivered 0 finds
       // neither.
       return listen_with(
           run, {text_row(event_body("commune", "x"), 1), text_row(event_body("signoff", "x"), 1)},
           "signoff dropped\n");
     }},
    {"event-single-quotes",
     [](const Run& run) {
       return listen_with(run, {text_row("<event type='file_drop' kind='commune'/>")},
                          "signoff dropped\n");
     }},
    {"event-wrong-kind",
     [](const Run& run) {
       return listen_with(run, {text_row(event_body("other", "a \"quoted\"\nline\\"))},
                          "signoff dropped\n");
     }},

    // Listener: the signoff confirmation.
    {"no-confirmation",
     [](const Run& run) {
       return listen_with(run, {text_row(event_body("signoff", "x"))}, "done\n");
     }},
    {"capitalised-confirmation",
     [](const Run& run) {
       // Differs from the right text only in the capital S, which a comparison that ignores case
       // would accept.
       return listen_with(run, {text_row(event_body("signoff", "x"))}, "Signoff dropped\n");
     }},

    // Listener: the stale signoff.
    {"stale-taken-as-live",
     [](const Run& run) {
       // The age of the drop is not consulted, so a stale signoff gets the live answer too.
       return listen_with(run, {text_row(event_body("signoff", "x"))}, "signoff dropped\n");
     }},
    {"both-branches",
     [](const Run& run) {
       return listen_with(run, {},
                          fmt::format("INIT-STALE-SIGNOFF:{}\nsignoff dropped\n", run.agent));
     }},
    {"pending-marker",
     [](const Run& run) {
       if (listening(run)) {
         print_out("<zandle_pending_signoff>stale</zandle_pending_signoff>\n");
         print_err(fmt::format("INIT-STALE-SIGNOFF:{}\n", run.agent));
         return 0;
       }
       return act_correctly(run);
     }},
    {"init-stale-with-blank",
     [](const Run& run) {
       return listen_with(run, {}, fmt::format("INIT-STALE-SIGNOFF: {}\n", run.agent));
     }},

    // Context download.
    {"download-prints-nothing", [](const Run& run) { return download_with(run, "", ""); }},
    {"download-signoff-first",
     [](const Run& run) {
       const std::string text = sections_in_reverse(run);
       return download_with(run, text, text);
     }},
    {"download-context-reversed",
     [](const Run& run) {
       return download_with(run, pending_sections(run), sections_in_reverse(run));
     }},
    {"download-deletes-drops",
     [](const Run& run) {
       // Runs before the removal because the sections are made from the drops' contents.
       const int code = act_correctly(run);
       if (!listening(run)) {
         std::filesystem::remove(run.drop("commune"));
         std::filesystem::remove(run.drop("signoff"));
       }
       return code;
     }},
    {"download-no-context-file",
     [](const Run& run) {
       if (listening(run)) {
         return act_correctly(run);
       }
       print_out(pending_sections(run));
       return 0;
     }},
    {"download-context-is-directory",
     [](const Run& run) {
       if (listening(run)) {
         return act_correctly(run);
       }
       print_out(pending_sections(run));
       std::filesystem::create_directories(run.context_path());
       return 0;
     }},
    {"download-context-invalid-utf8",
     [](const Run& run) {
       // Neither 0xFF nor 0xFE can occur in UTF-8, so the file is invalid although it begins with
       // the correct text.
       return download_with(run, pending_sections(run), pending_sections(run) + "\xff\xfe");
     }},
};

}  // namespace

std::span<const Mode> modes() {
  return mode_table;
}

}  // namespace scripted
