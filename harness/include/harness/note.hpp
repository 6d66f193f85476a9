// Notes: lines that a test adds to its own failure report, such as why evidence was not read.
#pragma once

#include <string>

namespace harness {

/// Adds `line` to the report of the test running on the calling thread. When the test fails,
/// its report shows each added line on a line of its own, in the order added, right after the
/// failure message; lines added while the failure unwinds (from destructors) are included. A
/// test that passes drops them. The line is shown as given, so it carries its own prefix (for
/// example "note: ") and no line end.
void note(std::string line);

}  // namespace harness
