// Seconds of a duration in Rust's arithmetic and float renderings.
#include "formatters/seconds.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace harness::detail {

double seconds_of(std::chrono::nanoseconds duration) {
  constexpr std::int64_t per_second = 1'000'000'000;
  const std::int64_t count = duration.count();
  const std::int64_t whole = count / per_second;
  const std::int64_t nanos = count % per_second;
  return static_cast<double>(whole) + static_cast<double>(nanos) / static_cast<double>(per_second);
}

std::string rust_float(double value) {
  // Fixed notation of a double's shortest form needs at most 309 digits before the point and
  // 17 significant ones after it.
  std::array<char, 400> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (error != std::errc{}) {
    return fmt::format("{}", value);
  }
  return std::string(buffer.data(), end);
}

std::string test_time(std::chrono::nanoseconds duration) {
  return fmt::format("{:.3f}s", seconds_of(duration));
}

}  // namespace harness::detail
