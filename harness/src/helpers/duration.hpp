// Durations on the command line, written as a number and a unit, or several: "90s", "1h30m".
#pragma once

#include <chrono>
#include <string_view>
#include <variant>

namespace harness::detail {

/// Why a duration text was refused.
enum class DurationError {
  malformed,  ///< not one or more "<digits><unit>" parts
  zero,       ///< every part is 0
  too_long,   ///< more milliseconds than 64 bits hold
};

/// Parses one or more parts "<digits><unit>", each unit one of "h", "m", "s" and "ms", added up
/// ("1h30m", "90s", "500ms"). A bare number is refused: it would leave the unit to a guess.
std::variant<std::chrono::milliseconds, DurationError> parse_duration(std::string_view text);

}  // namespace harness::detail
