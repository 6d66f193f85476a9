// Parsing of the listener's second counts (--timeout, --pulse-interval).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace reference {

/// The largest count accepted, so that deadlines never overflow.
inline constexpr std::int64_t max_seconds = 1'000'000'000;

/// A plain decimal count of seconds, "3" or "0.25": digits, optionally '.' and up to nine more
/// digits, at most max_seconds. Nothing else (no sign, blank, exponent or unit) is accepted.
std::optional<std::chrono::nanoseconds> parse_seconds(std::string_view text);

}  // namespace reference
