// Failure reports of the checks.
#include "harness/check.hpp"

#include <fmt/format.h>

namespace harness {

void fail_at(Location where, std::string message) {
  throw TestFailure(std::move(message), where);
}

void check_condition(bool condition, std::string_view condition_text, Location where) {
  if (!condition) {
    fail_at(where, fmt::format("assertion failed: {}", condition_text));
  }
}

std::string equality_report(std::string_view message, std::string_view left,
                            std::string_view right) {
  return fmt::format("assertion `left == right` failed: {}\n  left: {}\n right: {}", message, left,
                     right);
}

}  // namespace harness
