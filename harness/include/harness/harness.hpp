// Entry point of the harness: runs a fixed table of tests under a libtest-compatible command line.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

#include "harness/program_options.hpp"
#include "harness/test.hpp"

namespace harness {

/// A fact about the run that the program states, such as the path of the program under test.
/// Shown at the end of --help, as a <property> of the JUnit report and as a field of the JSON
/// suite-started event; the pretty and terse formats leave it out.
struct RunProperty {
  std::string_view name;
  std::string_view value;
  /// What the property means, for --help.
  std::string_view help;
};

/// Parses `args` (args[0] is the program name), selects and runs tests from `tests`, reports on
/// `out` (results, listings, help) and `err` (option errors), and returns the process exit
/// status: 0 when no selected test failed, 101 when one did or the command line was bad.
/// Reads RUST_TEST_THREADS and RUST_TEST_NOCAPTURE from the environment, as libtest does.
/// `properties` describe the run (see RunProperty); `options` are the program's own options on
/// the command line (see ProgramOption).
int test_main(std::span<const char* const> args, std::span<const TestDescAndFn> tests,
              std::ostream& out, std::ostream& err, std::span<const RunProperty> properties = {},
              std::span<const ProgramOption> options = {});

/// Same, with std::cout and std::cerr; what a program's main calls.
int test_main(int argc, const char* const* argv, std::span<const TestDescAndFn> tests,
              std::span<const RunProperty> properties = {},
              std::span<const ProgramOption> options = {});

}  // namespace harness
