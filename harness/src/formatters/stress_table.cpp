// The stress table, with columns as wide as their widest entry and the test names last.
#include "formatters/stress_table.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "formatters/seconds.hpp"
#include "formatters/sections.hpp"

namespace harness::detail {

namespace {

using Cells = std::vector<std::string>;

// The flaky column stands only in the table of a run with retries.
Cells headings(bool retries) {
  if (retries) {
    // The order must match the one in which cells() pushes its values, since columns are paired by
    // index alone.
    return {"passed", "failed", "flaky", "min", "median", "max"};
  }
  return {"passed", "failed", "min", "median", "max"};
}

// Builds one cell per heading. Both functions must get the same `retries`, or the row and the
// column widths differ in length.
Cells cells(const StressRow& row, bool retries) {
  Cells cells{std::to_string(row.passed), std::to_string(row.failed)};
  if (retries) {
    cells.push_back(std::to_string(row.flaky));
  }
  for (const std::chrono::nanoseconds time : {row.min, row.median, row.max}) {
    cells.push_back(test_time(time));
  }
  return cells;
}

// Pads each cell on the left to its column's width and adds two spaces: "7" in a column of width 6
// gets five spaces before it. The name comes last and needs no width. `widths` must have an entry
// for each cell of `row`.
void write_row(std::ostream& out, const Cells& row, const std::vector<std::size_t>& widths,
               std::string_view name) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    fmt::print(out, "{:>{}}  ", row[i], widths[i]);
  }
  out << name << '\n';
}

std::string iterations_text(const StressSummary& summary) {
  const std::size_t ran = summary.iterations;
  // Without a planned count the number that ran stands in for it, so the "K of N" form is skipped.
  const std::size_t planned = summary.count.value_or(ran);
  // The noun follows the planned number: 1 of 10 reads "1 of 10 iterations", 1 of 1 reads "1
  // iteration".
  const std::string_view noun = planned == 1 ? "iteration" : "iterations";
  if (planned != ran) {
    return fmt::format("{} of {} {}", ran, planned, noun);
  }
  return fmt::format("{} {}", ran, noun);
}

// Each non-empty text starts with "; " because it is appended straight after the failed count; a
// completed run adds nothing.
std::string how_it_ended(const StressSummary& summary) {
  switch (summary.end) {
    case StressEnd::completed:
      break;
    case StressEnd::stopped:
      return "; stopped after a failure";
    case StressEnd::no_tests:
      return "; no test to run again";
    case StressEnd::interrupted:
      // Zero means that no iteration was cut short, so there is no number to name.
      return summary.unfinished != 0
                 ? fmt::format("; interrupted in iteration {}", summary.unfinished)
                 : std::string("; interrupted");
  }
  return "";
}

}  // namespace

void write_iteration_header(std::ostream& out, const StressIteration& iteration) {
  if (iteration.number == 1) {
    out << '\n';
  }
  out << "--- stress iteration " << iteration.number;
  if (iteration.count) {
    out << '/' << *iteration.count;
  }
  out << " ---\n";
}

bool write_stress_table(std::ostream& out, const StressSummary& summary, bool use_color) {
  if (summary.end == StressEnd::interrupted) {
    // The iteration under way may have left its last line open.
    out << '\n';
  }
  if (!summary.rows.empty()) {
    const Cells heading_cells = headings(summary.retries);
    // Measured before anything is printed, as a late row can still widen a column. The "min"
    // column starts at 3 and grows to 7 for "12.345s".
    std::vector<std::size_t> widths;
    std::vector<Cells> rows;
    for (const std::string& heading : heading_cells) {
      widths.push_back(heading.size());
    }
    for (const StressRow& row : summary.rows) {
      rows.push_back(cells(row, summary.retries));
      for (std::size_t i = 0; i < widths.size(); ++i) {
        widths[i] = std::max(widths[i], rows.back()[i].size());
      }
    }
    out << "stress summary:\n";
    write_row(out, heading_cells, widths, "test");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // `rows` was filled in the order of summary.rows, so the same index gives the matching name.
      write_row(out, rows[i], widths, summary.rows[i].name);
    }
    out << '\n';
  }
  // Chooses the word only. An interrupted run is neither ok nor FAILED, even if iterations failed
  // before the stop; their count still shows in the line.
  const bool success = summary.failed_iterations == 0 && summary.end != StressEnd::interrupted;
  out << "stress result: ";
  if (summary.end == StressEnd::interrupted) {
    write_colored(out, "interrupted", Color::yellow, use_color);
  } else if (success) {
    write_colored(out, "ok", Color::green, use_color);
  } else {
    write_colored(out, "FAILED", Color::red, use_color);
  }
  // Passed iterations are derived, not stored: 10 run with 2 failed gives "8 passed; 2 failed".
  fmt::print(out, ". {}: {} passed; {} failed{}; finished in {:.2f}s\n\n", iterations_text(summary),
             summary.iterations - summary.failed_iterations, summary.failed_iterations,
             how_it_ended(summary), summary.exec_time.count());
  out.flush();
  // Not the same as `success`: an interrupted run without a failed iteration returns true.
  return summary.failed_iterations == 0;
}

}  // namespace harness::detail
