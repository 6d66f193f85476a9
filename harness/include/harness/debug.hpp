// Debug renderings of values in failure messages: exit codes, quoted text and lists of text.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

/// "Some(N)" for a present code, "None" for an absent one.
std::string debug(const std::optional<std::int32_t>& code);

/// The text in double quotes, with `"`, `\` and control characters escaped and a line end
/// written as `\n`.
std::string debug(std::string_view text);
inline std::string debug(const std::string& text) {
  return debug(std::string_view(text));
}
inline std::string debug(const char* text) {
  return debug(std::string_view(text));
}

/// "[", each item quoted as above and separated by ", ", then "]"; an empty list is "[]".
std::string debug(const std::vector<std::string>& items);

/// Integers in decimal.
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string debug(T value) {
  return std::to_string(value);
}

inline std::string debug(bool value) {
  return value ? "true" : "false";
}

}  // namespace harness
