// Checks that stop the running test at once with a failure message when they do not hold.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include <fmt/core.h>

#include "harness/debug.hpp"

namespace harness {

/// Where in the source a check stands; filled in at the call site.
struct Location {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;

#if defined(__cpp_lib_source_location)
  static constexpr Location current(
      std::source_location here = std::source_location::current()) noexcept {
    return Location{here.file_name(), here.line(), here.column()};
  }
#else
  // clang 14 on libstdc++ 12 has no std::source_location, but has these builtins.
  static constexpr Location current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE(),
                                    unsigned column = __builtin_COLUMN()) noexcept {
    return Location{file, line, column};
  }
#endif
};

/// Thrown by a failed check; the harness catches it and marks the test failed.
class TestFailure : public std::exception {
 public:
  TestFailure(std::string message, Location where) : message_(std::move(message)), where_(where) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  const Location& where() const noexcept { return where_; }

 private:
  std::string message_;
  Location where_;
};

/// A failure message as a format text, with the location of the check that uses it.
template <class... Args>
struct Message {
  fmt::format_string<Args...> text;
  Location where;

  template <class S>
  requires std::is_convertible_v<const S&, std::string_view>
  consteval Message(const S& s, Location w = Location::current()) : text(s), where(w) {}
};

/// Blocks deduction from the message, so that the arguments alone fix its types.
template <class... Args>
using MessageFor = Message<std::type_identity_t<Args>...>;

/// Stops the test with `message`.
[[noreturn]] void fail_at(Location where, std::string message);

/// Stops the test with the message filled in from `args`.
template <class... Args>
[[noreturn]] void fail(MessageFor<Args...> message, Args&&... args) {
  fail_at(message.where, fmt::format(message.text, std::forward<Args>(args)...));
}

/// Stops the test unless `condition` holds; the message is filled in from `args`.
template <class... Args>
void check(bool condition, MessageFor<Args...> message, Args&&... args) {
  if (!condition) {
    fail_at(message.where, fmt::format(message.text, std::forward<Args>(args)...));
  }
}

/// Stops the test with "assertion failed: " and `condition_text` unless `condition` holds.
void check_condition(bool condition, std::string_view condition_text,
                     Location where = Location::current());

/// Builds the report of a failed equality: the message, then both values in debug form.
std::string equality_report(std::string_view message, std::string_view left,
                            std::string_view right);

/// Stops the test unless `left == right`. The report carries the message and both values:
///   assertion `left == right` failed: MESSAGE
///     left: LEFT
///    right: RIGHT
template <class L, class R, class... Args>
void check_eq(const L& left, const R& right, MessageFor<Args...> message, Args&&... args) {
  if (!(left == right)) {
    fail_at(message.where, equality_report(fmt::format(message.text, std::forward<Args>(args)...),
                                           debug(left), debug(right)));
  }
}

}  // namespace harness
