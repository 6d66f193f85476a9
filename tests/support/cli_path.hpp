// The path of the CLI under test in force for a run: the built-in one, or the environment's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace suite {

/// The path of the CLI under test that this program was built against; a relative one names a
/// program in this program's directory (the installed suite's "zandle"). Every program that calls
/// cli_path() defines it in a source file that the build generates (fdi_build_against in
/// tests/CMakeLists.txt).
extern const std::string_view built_in_cli_path;

/// A ZANDLE_EXECUTABLE value that cannot be used; `message` goes after "error: ".
struct CliPathError {
  std::string message;
};

/// `override_value`, the value of ZANDLE_EXECUTABLE (null when unset), when it is not empty;
/// otherwise `built_in`. An override must be an absolute path.
std::variant<std::string, CliPathError> choose_cli_path(const char* override_value,
                                                        std::string_view built_in);

/// The path of the CLI under test for this run: ZANDLE_EXECUTABLE from the environment when it
/// is set and not empty, else built_in_cli_path (a relative one in this program's directory).
/// Chosen at the first call, which main makes
/// before any test thread exists, and the same for the whole run.
std::string_view cli_path();

/// Why ZANDLE_EXECUTABLE cannot be used (it is not absolute), when it cannot; the suite then
/// stops before any test.
std::optional<std::string> cli_path_problem();

/// Why the program at `path` cannot be run, when it plainly cannot: "does not exist", "is not a
/// regular file", "is not executable", or the system's reason it cannot be reached. For a warning
/// at the start; the runs still try it and fail with their spawn messages.
std::optional<std::string> cli_path_unusable(std::string_view path);

}  // namespace suite
