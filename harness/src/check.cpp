// Failure reports of the checks.
#include "harness/check.hpp"

#include <fmt/format.h>

namespace harness {

void fail_at(Location where, std::string message) {
  throw TestFailure(std::move(message), where);
}

void observe_checks(CheckObserver observer) noexcept {
  detail::check_observer.store(observer, std::memory_order_release);
}

namespace detail {

void CheckAt::check_condition(bool condition, std::string_view condition_text) const {
  // The observer is told before the condition is tested, because fail_at throws: it hears of
  // failing checks too.
  observe(CheckForm::condition, where_, condition_text);
  if (!condition) {
    fail_at(where_, fmt::format("assertion failed: {}", condition_text));
  }
}

}  // namespace detail

void append_equality_values(std::string& report, std::string_view left, std::string_view right) {
  // Each side goes through shown() separately, so a long left value does not use up what is shown
  // of the right.
  fmt::format_to(std::back_inserter(report), "\n  left: {}\n right: {}", shown(left), shown(right));
}

}  // namespace harness
