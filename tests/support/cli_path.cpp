// Choosing the path of the CLI under test.
#include "support/cli_path.hpp"

#include <fmt/format.h>

namespace suite {

std::variant<std::string, CliPathError> choose_cli_path(const char* override_value,
                                                        std::string_view built_in) {
  if (override_value == nullptr || *override_value == '\0') {
    return std::string(built_in);
  }
  const std::string_view path(override_value);
  if (!path.starts_with('/')) {
    return CliPathError{fmt::format("ZANDLE_EXECUTABLE must be an absolute path (was {:?})", path)};
  }
  return std::string(path);
}

}  // namespace suite
