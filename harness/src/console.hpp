// Console runs: listing or running the selection, reporting through a formatter, exit status.
#pragma once

#include <iosfwd>
#include <span>

#include "harness/run_hooks.hpp"
#include "harness/run_property.hpp"
#include "harness/test.hpp"
#include "helpers/environment.hpp"
#include "options.hpp"

namespace harness::detail {

/// Exit status of a run in which a test failed, or of a bad command line.
inline constexpr int error_exit_code = 101;

/// Lists the selected tests on `out` in the chosen format; returns the exit status, 0.
int list_tests_console(const TestOpts& opts, std::span<const TestDescAndFn> tests,
                       std::ostream& out);

/// Runs the selected tests and reports them on `out`; with capture off, failure texts go to
/// `err` as the tests fail. Returns 0 when no selected test failed, else 101; an invalid
/// RUST_TEST_THREADS is reported on `err` (before anything is written to `out`) with 101.
/// `properties` go to the formats that carry them. While the tests run, a stop signal makes
/// the formatter say what the run had done (JUnit: the whole document) before the process ends,
/// through the report that `hooks` hands to the program; a run stopped early calls its
/// stopped_early hook.
/// Once a write to `out` or `err` fails, no test starts any more and the tests under way are
/// stopped as under --fail-fast.
int run_tests_console(const TestOpts& opts, std::span<const TestDescAndFn> tests,
                      const Environment& env, std::ostream& out, std::ostream& err,
                      std::span<const RunProperty> properties = {}, const RunHooks& hooks = {});

}  // namespace harness::detail
