// The command line: argv to TestOpts, or the exact error text libtest gives; the usage text.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "harness/harness.hpp"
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

/// Parses `args` (args[0] is the program name). Filters may stand anywhere; after "--" every
/// word is a filter. RUST_TEST_NOCAPTURE from `env` turns capture off unless it is "0".
ParseResult parse_opts(std::span<const char* const> args, const Environment& env);

/// The text for --help, naming `binary` on its first line and ending with the run's properties.
std::string usage_text(std::string_view binary, std::span<const RunProperty> properties = {});

}  // namespace harness::detail
