// What one run of the scripted zandle does, as plain data that the modes edit before it is carried
// out.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run.hpp"

namespace scripted_zandle {

enum class HeaderForm {
  correct,         // "## Pending Commune (written <time>)"
  lower_case,      // "## pending commune (written <time>)"
  no_final_blank,  // "## Pending Commune (written<time>)"
  bare_prefix,     // "## Pending Commune (written " and nothing after it
};

/// The Pending sections of a context download, as printed or as written to the context file.
struct Layout {
  /// One section per entry, in this order; a kind may repeat.
  std::vector<std::string> kinds;
  HeaderForm header = HeaderForm::correct;
  /// Kinds whose sections carry no body.
  std::vector<std::string> bodyless;
  /// Every body ahead of every header.
  bool bodies_first = false;
};

/// The sections' text: each header, a blank line, the drop's body and a blank line.
std::string render(const Run& run, const Layout& layout);

/// Where the context file is written.
enum class ContextPlace {
  agent_dir,          // <VRK_HOME>/sollos/tracked/agents/<agent>/live_context.md
  without_agent_dir,  // <VRK_HOME>/sollos/tracked/agents/live_context.md
  vrk_root,           // <VRK_HOME>/live_context.md
};

enum class End { exit, signal, crash, hang };

using EventShape = std::string (*)(std::string_view kind, std::string_view content);
using Effect = void (*)(const Run& run);

struct Plan {
  // The spool: the usual table with one event per kind, between the extra rows.
  bool spool = false;
  std::vector<std::string> event_kinds;
  EventShape event_shape = event_body;
  int event_delivered = 0;
  bool events_as_blob = false;
  std::string event_tail;  // appended to each event body
  std::vector<SpoolRow> rows_before;
  std::vector<SpoolRow> rows_after;
  /// The rows are committed by a background process that holds the spool locked for a while.
  bool events_committed_late = false;

  // The context download: sections on stdout and in the context file.
  std::optional<Layout> printed;
  std::optional<Layout> context;
  std::string context_tail;
  ContextPlace context_place = ContextPlace::agent_dir;

  // Outputs: stdout is the printed sections, then `out`. A `*_past_cap` text is written after
  // the stream has been filled up to the capture cap.
  std::string out;
  std::string err;
  std::string out_past_cap;
  std::string err_past_cap;
  /// Both streams open with a capture cap's worth of 0xff bytes, so what follows is dropped.
  bool floods_invalid_bytes = false;

  /// Further changes on disk, after the spool and the context file.
  std::vector<Effect> effects;

  /// After the outputs, a process left behind keeps them open this long (none when zero).
  std::chrono::seconds output_held{0};

  /// A pause before anything is done.
  std::chrono::milliseconds delay{0};
  End end = End::exit;
  int code = 0;
};

/// The spool rows that the plan writes, in insertion order.
std::vector<SpoolRow> spool_rows(const Run& run, const Plan& plan);

/// Carries out the plan and returns the exit code, unless the plan ends the process otherwise.
int carry_out(const Run& run, const Plan& plan);

}  // namespace scripted_zandle
