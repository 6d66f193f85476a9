// Options a program adds to the harness's command line, with their help text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace harness {

/// What an option takes after its name.
enum class OptionTakes {
  /// A flag: `--name`. `--name=VALUE` is refused with "Option 'name' does not take an argument".
  nothing,
  /// `--name VALUE` or `--name=VALUE`. The next word is the value even when it starts with a
  /// dash; without one the run ends with "Argument to option 'name' missing".
  value,
  /// `--name` alone or `--name=VALUE`. The next word is never the value: in `--name all`, "all"
  /// is a filter.
  optional_value,
};

/// How one of the program's options stood on a command line.
struct OptionUse {
  /// The option was on the command line.
  bool given = false;
  /// Its value: set for an option given with one (an empty `--name=` included), unset for a
  /// flag, for an optional value left out, and when the option was not given.
  std::optional<std::string> value;
};

/// One option a program adds, passed to test_main. The harness parses it with its own options
/// (the same rules and error texts: an unknown option, a missing value, an option given twice),
/// lists it in --help after its own, in the same layout:
///
///         --name          HELP                 (a flag)
///         --name HINT     HELP                 (a value)
///         --name[=HINT]   HELP                 (an optional value)
///
/// with HELP starting on a line of its own when the first column is 24 characters or wider, and
/// hands the program what was given through `parsed` before any test runs.
///
/// Example, an option that keeps the output of failing tests, or with `=all` of every test:
///
///     Keep keep = Keep::none;
///     const harness::ProgramOption options[] = {
///         {"keep-output", harness::OptionTakes::optional_value, "all",
///          "Keep the output of each failing test (=all: of every test)",
///          [&](const harness::OptionUse& use) -> std::optional<std::string> {
///            if (use.value && *use.value != "all") {
///              return "argument for --keep-output must be all (was " + *use.value + ")";
///            }
///            keep = !use.given ? Keep::none : use.value ? Keep::all : Keep::failed;
///            return std::nullopt;
///          }}};
///     return harness::test_main(argc, argv, tests, {}, options);
struct ProgramOption {
  /// The long name without its dashes ("keep-output" for `--keep-output`): letters, digits and
  /// dashes, not starting with a dash, longer than one character (`--x` is the letter x), and no
  /// name the harness or another option has.
  std::string_view name;
  OptionTakes takes = OptionTakes::nothing;
  /// What --help shows for the value ("all" above); not used for a flag.
  std::string_view hint;
  /// The description in --help. Each of its lines is wrapped at 54 columns, between words.
  std::string_view help;
  /// Called on the thread that called test_main, once per run for every option, given or not,
  /// in the order of the options: after the command line parsed and the harness's own options
  /// passed their checks, before a listing or the first test; never for --help or a bad command
  /// line. A message returned ends the run before any test, as an `error: MESSAGE` line on
  /// stderr and exit status 101; the options after it are not called. May be empty.
  std::function<std::optional<std::string>(const OptionUse&)> parsed;
};

}  // namespace harness
