// The path of the CLI under test in force for a run: the built-in one, or the environment's.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace suite {

/// A ZANDLE_EXECUTABLE value that cannot be used; `message` goes after "error: ".
struct CliPathError {
  std::string message;
};

/// `override_value`, the value of ZANDLE_EXECUTABLE (null when unset), when it is not empty;
/// otherwise `built_in`. An override must be an absolute path.
std::variant<std::string, CliPathError> choose_cli_path(const char* override_value,
                                                        std::string_view built_in);

}  // namespace suite
