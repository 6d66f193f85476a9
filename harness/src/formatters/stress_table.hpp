// The text of a stress run in the human-readable formats: the iteration headers and the table.
#pragma once

#include <iosfwd>

#include "stress_stats.hpp"

namespace harness::detail {

/// "--- stress iteration K/N ---\n" ("--- stress iteration K ---\n" under a duration), after an
/// empty line for the first, whose run follows at once.
void write_iteration_header(std::ostream& out, const StressIteration& iteration);

/// The table of each test that ran (after a line end when interrupted): "stress summary:\n", a
/// heading and a row per test with its passes, failures, and min, median and max time, the name
/// last; then
/// "\nstress result: ok|FAILED|interrupted. N iterations: P passed; F failed[; how it stopped];
/// finished in S.SSs\n\n" ("K of N iterations" when fewer than planned ran). Returns true when
/// no iteration failed.
bool write_stress_table(std::ostream& out, const StressSummary& summary, bool use_color);

}  // namespace harness::detail
