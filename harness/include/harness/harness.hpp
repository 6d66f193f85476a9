// Entry point of the harness: runs a fixed table of tests under a libtest-compatible command line.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

#include "harness/program_options.hpp"
#include "harness/run_hooks.hpp"
#include "harness/run_property.hpp"
#include "harness/test.hpp"

namespace harness {

/// Parses `args` (args[0] is the program name), selects and runs tests from `tests`, reports on
/// `out` (results, listings, help) and `err` (option errors), and returns the process exit
/// status: 0 when no selected test failed, 101 when one did or the command line was bad.
/// Reads RUST_TEST_THREADS and RUST_TEST_NOCAPTURE from the environment, as libtest does.
/// `properties` describe the run (see RunProperty); `options` are the program's own options on
/// the command line (see ProgramOption); `hooks` are its steps at the run's turns (see
/// RunHooks), used only while test_main runs.
int test_main(std::span<const char* const> args, std::span<const TestDescAndFn> tests,
              std::ostream& out, std::ostream& err, std::span<const RunProperty> properties = {},
              std::span<const ProgramOption> options = {}, const RunHooks& hooks = {});

/// Same, with std::cout and std::cerr; what a program's main calls.
int test_main(int argc, const char* const* argv, std::span<const TestDescAndFn> tests,
              std::span<const RunProperty> properties = {},
              std::span<const ProgramOption> options = {}, const RunHooks& hooks = {});

}  // namespace harness
