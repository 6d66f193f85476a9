// The lines that name a finished test's marks, on standard error and in the JUnit document.
#pragma once

#include <string>
#include <vector>

#include "completed_test.hpp"

namespace harness::detail {

enum class MarkLines { all, junit };

/// "<opening><name><joint><text>" for each mark of the test, in order, without line ends; with
/// MarkLines::junit only those of kinds that the JUnit document carries. A test of a stress
/// iteration is named "<name> (iteration K)".
std::vector<std::string> mark_lines(const CompletedTest& test, MarkLines which);

}  // namespace harness::detail
