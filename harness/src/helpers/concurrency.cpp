// Thread count: parsing counts like Rust's usize and choosing between flag, variable and machine.
#include "helpers/concurrency.hpp"

#include <fmt/format.h>

#include <limits>
#include <thread>

namespace harness::detail {

// Checks run from text to value: empty input and a lone "+" are refused before the loop, and a
// minus sign fails as a non-digit inside it.
std::variant<std::size_t, CountError> parse_count(std::string_view text) {
  if (text.empty()) {
    return CountError{"cannot parse integer from empty string"};
  }
  std::string_view digits = text;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    return CountError{"invalid digit found in string"};
  }
  constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
  std::size_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return CountError{"invalid digit found in string"};
    }
    const auto digit = static_cast<std::size_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With a limit of
    // 255, a value of 25 may take the digit 5 (250 / 10 is 25) but not 6 (249 / 10 is 24).
    if (value > (max - digit) / 10) {
      // The loop goes on after an overflow, so a stray character further along is still reported
      // as an invalid digit.
      overflow = true;
    } else {
      value = value * 10 + digit;
    }
  }
  if (overflow) {
    return CountError{"number too large to fit in target type"};
  }
  // The flag set here lets parse_seed tell a zero from other errors and accept it.
  if (value == 0) {
    return CountError{"number would be zero for non-zero type", true};
  }
  return value;
}

std::variant<std::size_t, std::string> get_concurrency(std::optional<std::size_t> flag,
                                                       const std::optional<std::string>& variable) {
  if (flag) {
    return *flag;
  }
  if (variable) {
    const auto parsed = parse_count(*variable);
    if (const auto* count = std::get_if<std::size_t>(&parsed)) {
      return *count;
    }
    // A bad variable ends in an error rather than falling back to the machine's count.
    return fmt::format("RUST_TEST_THREADS is `{}`, should be a positive integer.", *variable);
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine == 0 ? std::size_t{1} : std::size_t{machine};
}

}  // namespace harness::detail
