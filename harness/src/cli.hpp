// The command line: argv to TestOpts and the program's options, or the exact error text libtest
// gives.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "harness/program_options.hpp"
#include "helpers/environment.hpp"
#include "options.hpp"

namespace harness::detail {

/// -h or --help was given: print the usage text and stop.
struct ShowHelp {};

/// A bad command line; `message` goes after "error: " on stderr.
struct CliError {
  std::string message;
};

using ParseResult = std::variant<TestOpts, ShowHelp, CliError>;

/// Parses `args` (args[0] is the program name) by the harness's options and `program_options`.
/// Filters may stand anywhere; after "--" every word is a filter. RUST_TEST_NOCAPTURE from `env`
/// turns capture off unless it is "0". Once the harness's options passed their checks, each
/// program option's `parsed` is called (not for help or an error); a message it returns is the
/// result's CliError.
ParseResult parse_opts(std::span<const char* const> args, const Environment& env,
                       std::span<const ProgramOption> program_options = {});

}  // namespace harness::detail
