// Parsing of the listener's second counts.
#include "seconds.hpp"

#include <cstdint>

namespace reference {

namespace {

// Parses a decimal second count with integers alone, so no fraction is rounded. The text is split
// at the first dot and both parts must be digits, which also refuses a second dot.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::chrono::nanoseconds> parse_seconds(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() || (dot != std::string_view::npos && fraction.empty()) || fraction.size() > 9) {
    return std::nullopt;
  }
  std::int64_t seconds = 0;
  for (const char c : whole) {
    if (!is_digit(c)) {
      return std::nullopt;
    }
    seconds = seconds * 10 + (c - '0');
    // Checking after each digit keeps the next multiplication by ten far from overflow, however
    // long the text.
    if (seconds > max_seconds) {
      return std::nullopt;
    }
  }
  std::int64_t nanos = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    // Padding to nine digits turns the fraction into nanoseconds: "25" becomes 250000000.
    const char c = i < fraction.size() ? fraction[i] : '0';
    if (!is_digit(c)) {
      return std::nullopt;
    }
    nanos = nanos * 10 + (c - '0');
  }
  if (seconds == max_seconds && nanos != 0) {
    return std::nullopt;
  }
  return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos);
}

}  // namespace reference
