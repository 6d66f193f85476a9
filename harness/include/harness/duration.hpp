// Durations on a program's command line, written as the harness's own --stress-duration is.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace harness {

/// The duration in `text`: one or more parts "<digits><unit>", each unit one of "h", "m", "s" and
/// "ms", added up ("1h30m", "90s", "500ms", "0s"). None for a bare number, another unit, a
/// fraction, or more milliseconds than 64 bits hold.
std::optional<std::chrono::milliseconds> read_duration(std::string_view text);

}  // namespace harness
