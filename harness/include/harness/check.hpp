// Checks that stop the running test at once with a failure message when they do not hold.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include <fmt/core.h>

#include "harness/annotations.hpp"
#include "harness/debug.hpp"
#include "harness/shown.hpp"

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

/// A text fixed where the program is written: only a string literal makes one. A helper that
/// checks on its caller's behalf takes its caller's words as a FixedText, so that an observer of
/// the checks (observe_checks) sees them as part of the message rather than as a value.
class FixedText {
 public:
  template <std::size_t N>
  consteval FixedText(const char (&text)[N]) : text_(text, N - 1) {}
  constexpr operator std::string_view() const noexcept { return text_; }

 private:
  std::string_view text_;
};

/// How a check's failure report is made from its text.
enum class CheckForm {
  message,    // check: the message, its marks filled
  equality,   // check_eq: equality_opening, the message, then the left and right lines
  condition,  // check_condition: "assertion failed: " and the condition text
};

/// A check as an observer sees it each time the check is made, whether it holds or not.
struct CheckSite {
  Location where;
  CheckForm form;
  /// The message's format text; for a condition check, the condition text.
  std::string_view text;
  /// For each value of the message, in order: the value as the message shows it when it is fixed
  /// in the source (a string literal or a FixedText), else nothing.
  std::span<const std::optional<std::string>> fixed_values;
};

using CheckObserver = void (*)(const CheckSite&);

/// Calls `observer` for every check made from now on, on any thread, until it is replaced;
/// nullptr stops. It lets a tool list the checks that a program's tests make.
void observe_checks(CheckObserver observer) noexcept;

namespace detail {

/// A message's value as the message shows it: text, and values that render themselves, bounded
/// (harness::shown); numbers and other values unchanged. Text shown whole is not shown again in
/// the sections of the test's report blocks (harness/annotations.hpp).
template <class T>
decltype(auto) shown_value(const T& value) {
  if constexpr (RendersShown<T> || std::is_convertible_v<const T&, std::string_view>) {
    ShownText text;
    if constexpr (RendersShown<T>) {
      value.render(text);
    } else {
      text.append(std::string_view(value));
    }
    std::string form = text.str();
    if (text.size() <= shown_whole_limit) {
      mark_shown_whole(form);
    }
    return form;
  } else {
    return (value);
  }
}

inline std::atomic<CheckObserver> check_observer{nullptr};

template <class T>
inline constexpr bool is_fixed_text =
    std::is_same_v<std::remove_cvref_t<T>, FixedText> ||
    (std::is_array_v<std::remove_reference_t<T>> &&
     std::is_same_v<std::remove_extent_t<std::remove_reference_t<T>>, const char>);

template <class T>
std::optional<std::string> fixed_value(const T& value) {
  if constexpr (is_fixed_text<T>) {
    return shown(std::string_view(value));
  } else {
    return std::nullopt;
  }
}

/// Tells the observer, if there is one, of the check about to be made.
template <class... Args>
void observe(CheckForm form, Location where, fmt::string_view text, const Args&... args) {
  if (const CheckObserver observer = check_observer.load(std::memory_order_acquire)) {
    const std::array<std::optional<std::string>, sizeof...(Args)> fixed{fixed_value<Args>(args)...};
    observer(CheckSite{where, form, std::string_view(text.data(), text.size()), fixed});
  }
}

/// Appends the message, its marks filled with the values as shown, to `report`.
template <class... Args>
void append_message(std::string& report, fmt::string_view text, const Args&... args) {
  fmt::vformat_to(std::back_inserter(report), text, fmt::make_format_args(shown_value(args)...));
}

}  // namespace detail

/// The failure message filled in from `args`, each value shown as harness::shown bounds it.
template <class... Args>
std::string format_message(MessageFor<Args...> message, const Args&... args) {
  std::string report;
  detail::append_message(report, message.text, args...);
  return report;
}

/// Stops the test with the message filled in from `args`.
template <class... Args>
[[noreturn]] void fail(MessageFor<Args...> message, Args&&... args) {
  fail_at(message.where, format_message<Args...>(message, args...));
}

/// Stops the test unless `condition` holds; the message is filled in from `args`.
template <class... Args>
void check(bool condition, MessageFor<Args...> message, Args&&... args) {
  detail::observe<Args...>(CheckForm::message, message.where, message.text, args...);
  if (!condition) {
    fail_at(message.where, format_message<Args...>(message, args...));
  }
}

/// Stops the test with "assertion failed: " and `condition_text` unless `condition` holds.
void check_condition(bool condition, std::string_view condition_text,
                     Location where = Location::current());

/// The first line's opening of a failed equality's report.
inline constexpr std::string_view equality_opening = "assertion `left == right` failed: ";

/// Ends the report of a failed equality: both values in debug form, each on a line of its own.
void append_equality_values(std::string& report, std::string_view left, std::string_view right);

/// Stops the test unless `left == right`. The report carries the message and both values:
///   assertion `left == right` failed: MESSAGE
///     left: LEFT
///    right: RIGHT
template <class L, class R, class... Args>
void check_eq(const L& left, const R& right, MessageFor<Args...> message, Args&&... args) {
  detail::observe<Args...>(CheckForm::equality, message.where, message.text, args...);
  if (!(left == right)) {
    std::string report(equality_opening);
    detail::append_message(report, message.text, args...);
    append_equality_values(report, debug(left), debug(right));
    fail_at(message.where, std::move(report));
  }
}

}  // namespace harness
