// The lines of a finished test's marks.
#include "mark_lines.hpp"

#include <fmt/format.h>

#include "stress_stats.hpp"

namespace harness::detail {

// Builds one line per mark from the texts its kind supplies. A kind whose written flag is false
// gives no line in either mode, whatever its in_junit says.
std::vector<std::string> mark_lines(const CompletedTest& test, MarkLines which) {
  std::vector<std::string> lines;
  const std::string name = iteration_label(test.desc.name, test.iteration);
  for (const Mark& mark : test.marks) {
    if (mark.kind.written && (which == MarkLines::all || mark.kind.in_junit)) {
      lines.push_back(fmt::format("{}{}{}{}", mark.kind.opening, name, mark.kind.joint, mark.text));
    }
  }
  return lines;
}

}  // namespace harness::detail
