// Text helpers: lossy UTF-8 decoding, validity and exact substring search.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace suite {

/// `bytes` as UTF-8 text, with every invalid sequence replaced by U+FFFD. Never fails.
std::string decode_lossy(std::string_view bytes);

/// True when `bytes` is valid UTF-8.
bool is_valid_utf8(std::string_view bytes) noexcept;

/// Exact, case-sensitive substring search.
inline bool contains(std::string_view text, std::string_view needle) noexcept {
  return text.find(needle) != std::string_view::npos;
}

/// Byte offset of the first occurrence of `needle`, if any.
inline std::optional<std::size_t> find_first(std::string_view text,
                                             std::string_view needle) noexcept {
  const std::size_t at = text.find(needle);
  return at == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(at);
}

}  // namespace suite
