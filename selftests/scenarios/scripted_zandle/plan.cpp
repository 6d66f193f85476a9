// Rendering of the Pending sections and carrying out a plan: spool, context file, effects, outputs,
// end.
#include "plan.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace scripted_zandle {

namespace fs = std::filesystem;

namespace {

// Turns a plan into what one process does. The Pending sections and spool rows are built from the
// run's drops, then written to the context file, the spool and the two output streams, with the
// plan's effects in between. carry_out fixes the order: texts are rendered first, disk changes
// come next, outputs follow, and the chosen end comes last.
std::string header(const Run& run, std::string_view kind, HeaderForm form) {
  const bool commune = kind == "commune";
  const std::string_view title = commune ? "Commune" : "Signoff";
  if (form == HeaderForm::bare_prefix) {
    return fmt::format("## Pending {} (written ", title);
  }
  // Seconds and milliseconds apart, so that every header has the same length.
  const auto written = run.drop_written(kind);
  // A drop written at 12:00:05.042 gives 12:00:05 here and 42 below, which the format pads to 042.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(written);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(written - seconds);
  const std::string time = fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", seconds, millis.count());
  switch (form) {
    case HeaderForm::lower_case:
      return fmt::format("## pending {} (written {})", commune ? "commune" : "signoff", time);
    case HeaderForm::no_final_blank:
      return fmt::format("## Pending {} (written{})", title, time);
    // bare_prefix has already returned above; its label only keeps the switch complete without a
    // default.
    case HeaderForm::correct:
    case HeaderForm::bare_prefix:
      break;
  }
  return fmt::format("## Pending {} (written {})", title, time);
}

bool has_body(const Layout& layout, std::string_view kind) {
  return std::find(layout.bodyless.begin(), layout.bodyless.end(), kind) == layout.bodyless.end();
}

fs::path context_file(const Run& run, ContextPlace place) {
  switch (place) {
    case ContextPlace::without_agent_dir:
      return run.vrk_home / "sollos" / "tracked" / "agents" / "live_context.md";
    case ContextPlace::vrk_root:
      return run.vrk_home / "live_context.md";
    case ContextPlace::agent_dir:
      break;
  }
  return run.context_path();
}

void write_stream(int fd, std::string_view text, std::string_view past_cap) {
  (fd == STDOUT_FILENO ? print_out : print_err)(text);
  if (!past_cap.empty()) {
    // The filler makes up the difference, so `past_cap` starts at the first byte beyond the cap:
    // after a text of 100 bytes it is 67,108,764 bytes long.
    fill_to_cap(fd, text.size());
    (fd == STDOUT_FILENO ? print_out : print_err)(past_cap);
  }
}

}  // namespace

// Reads the drops anew on each call. A kind without a drop still gets its section, with an empty
// body and a header time of 1970-01-01T00:00:00.000Z.
std::string render(const Run& run, const Layout& layout) {
  std::string text;
  if (layout.bodies_first) {
    for (const std::string& kind : layout.kinds) {
      if (has_body(layout, kind)) {
        text += run.drop_body(kind) + "\n\n";
      }
    }
  }
  for (const std::string& kind : layout.kinds) {
    text += header(run, kind, layout.header) + "\n\n";
    if (!layout.bodies_first && has_body(layout, kind)) {
      text += run.drop_body(kind) + "\n\n";
    }
  }
  return text;
}

// Rows without an id are numbered by the table as they are inserted, so this order also becomes
// their id order.
std::vector<SpoolRow> spool_rows(const Run& run, const Plan& plan) {
  std::vector<SpoolRow> rows = plan.rows_before;
  for (const std::string& kind : plan.event_kinds) {
    SpoolRow row = text_row(plan.event_shape(kind, run.drop_body(kind)) + plan.event_tail,
                            plan.event_delivered);
    row.blob = plan.events_as_blob;
    rows.push_back(std::move(row));
  }
  rows.insert(rows.end(), plan.rows_after.begin(), plan.rows_after.end());
  return rows;
}

int carry_out(const Run& run, const Plan& plan) {
  // Comes before the drops are read, so a drop changed during the pause is rendered as changed.
  std::this_thread::sleep_for(plan.delay);
  // Every text is made before any effect, since an effect may take the drops away.
  const std::string out = (plan.printed ? render(run, *plan.printed) : std::string()) + plan.out;
  const std::optional<std::string> context =
      plan.context ? std::optional<std::string>(render(run, *plan.context) + plan.context_tail)
                   : std::nullopt;
  if (plan.spool) {
    const std::vector<SpoolRow> rows = spool_rows(run, plan);
    if (plan.events_committed_late) {
      // Returns while the rows are still uncommitted, so the steps below run during the second in
      // which the spool is locked.
      write_spool_under_lock(run, rows, std::chrono::milliseconds(1000));
    } else {
      write_spool(run, rows);
    }
  }
  if (context) {
    write_file_at(context_file(run, plan.context_place), *context);
  }
  for (const Effect effect : plan.effects) {
    effect(run);
  }
  if (plan.floods_invalid_bytes) {
    flood_with_invalid_bytes(STDOUT_FILENO);
    flood_with_invalid_bytes(STDERR_FILENO);
  }
  write_stream(STDOUT_FILENO, out, plan.out_past_cap);
  write_stream(STDERR_FILENO, plan.err, plan.err_past_cap);
  // Forked after the writes, and before the end is chosen, so that the holder is left behind even
  // when the process then kills itself.
  if (plan.output_held > std::chrono::seconds::zero()) {
    leave_output_holder(plan.output_held);
  }
  switch (plan.end) {
    case End::signal:
      // This call, crash() and hang() never return, so no case runs into the next one.
      die_by_signal(SIGKILL);
    case End::crash:
      crash();
    case End::hang:
      hang();
    case End::exit:
      break;
  }
  return plan.code;
}

}  // namespace scripted_zandle
