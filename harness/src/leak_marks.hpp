// Handing a test's leak marks from its thread to its result, and the lines that name a test's
// leaks and timeouts.
#pragma once

#include <string>
#include <vector>

#include "completed_test.hpp"

namespace harness::detail {

/// The texts that mark_leaky recorded on this thread since the last call, in order; clears them.
std::vector<std::string> take_leak_marks() noexcept;

/// "LEAK <name>: <text>" for each leak mark of the test, then "TIMEOUT <name>: <ending>:
/// <command>" for each of its processes that was still running at its limit; without line ends.
/// A test of a stress iteration is named "<name> (iteration K)".
std::vector<std::string> notice_lines(const CompletedTest& test);

}  // namespace harness::detail
