// Parsing "<digits><unit>" parts into milliseconds, with overflow refused rather than wrapped.
#include "helpers/duration.hpp"

#include "harness/duration.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace harness::detail {

namespace {

// Longer units first, so that "ms" is not read as "m" followed by a stray "s".
constexpr std::array<std::pair<std::string_view, std::uint64_t>, 4> units{
    {{"ms", 1}, {"h", 3'600'000}, {"m", 60'000}, {"s", 1'000}}};

// The milliseconds std::chrono::milliseconds holds.
constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::variant<std::chrono::milliseconds, DurationError> parse_duration(std::string_view text) {
  if (text.empty()) {
    return DurationError::malformed;
  }
  std::uint64_t total = 0;
  bool too_long = false;
  while (!text.empty()) {
    std::uint64_t number = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && is_digit(text[digits]); ++digits) {
      const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
      // Checks number * 10 + digit against the limit without computing it, since the product could
      // wrap. With number at 922337203685477580, a digit 7 still fits and an 8 does not. After an
      // overflow the loop keeps consuming digits, so that the rest of the text is still checked
      // for form.
      if (number > (most - digit) / 10) {
        too_long = true;
      } else {
        number = number * 10 + digit;
      }
    }
    // Also refuses a unit without a number, a sign, and a space between parts, as in "1h 30m".
    if (digits == 0) {
      return DurationError::malformed;
    }
    text.remove_prefix(digits);
    const auto* unit = units.end();
    for (const auto* candidate = units.begin(); candidate != units.end(); ++candidate) {
      if (text.starts_with(candidate->first)) {
        unit = candidate;
        break;
      }
    }
    if (unit == units.end()) {
      return DurationError::malformed;
    }
    text.remove_prefix(unit->first.size());
    // total never exceeds most, so the subtraction cannot wrap.
    if (number > (most - total) / unit->second) {
      too_long = true;
    } else {
      // For "1h30m" total becomes 3,600,000 and then 5,400,000. Units may repeat and come in any
      // order.
      total += number * unit->second;
    }
  }
  // Decided only after the whole text is read, so a text that is both too long and malformed is
  // reported as malformed.
  if (too_long) {
    return DurationError::too_long;
  }
  if (total == 0) {
    return DurationError::zero;
  }
  return std::chrono::milliseconds(static_cast<std::int64_t>(total));
}

}  // namespace harness::detail

namespace harness {

// Unlike parse_duration, accepts a zero such as "0s" as a value; malformed and too long texts both
// become nullopt.
std::optional<std::chrono::milliseconds> read_duration(std::string_view text) {
  const auto parsed = detail::parse_duration(text);
  if (const auto* duration = std::get_if<std::chrono::milliseconds>(&parsed)) {
    return *duration;
  }
  if (std::get<detail::DurationError>(parsed) == detail::DurationError::zero) {
    return std::chrono::milliseconds::zero();
  }
  return std::nullopt;
}

}  // namespace harness
