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
#include <tuple>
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

/// The first line's opening of a failed equality's report.
inline constexpr std::string_view equality_opening = "assertion `left == right` failed: ";

/// Ends the report of a failed equality: both values in debug form, each on a line of its own.
void append_equality_values(std::string& report, std::string_view left, std::string_view right);

namespace detail {

/// A message's value as the message shows it, owned: text, and values that render themselves,
/// bounded (harness::shown); numbers and other values copied. Text shown whole is not shown again
/// in the sections of the test's report blocks (harness/annotations.hpp).
template <class T>
auto owned_shown(const T& value) {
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
    return std::decay_t<T>(value);
  }
}

inline std::atomic<CheckObserver> check_observer{nullptr};

template <class T>
inline constexpr bool is_fixed_text =
    std::is_same_v<std::remove_cvref_t<T>, FixedText> ||
    (std::is_array_v<std::remove_reference_t<T>> &&
     std::is_same_v<std::remove_extent_t<std::remove_reference_t<T>>, const char>);

/// A message's value as written, not yet evaluated: `Written` is the type of its expression, and
/// `yield(use)` evaluates it and returns what `use` makes of it, so that whatever the expression
/// made for it lives while it is used.
template <class Written, class Yield>
struct Value {
  using shown_type = decltype(owned_shown(std::declval<Written>()));
  Yield yield;
};

template <class Written, class Yield>
constexpr Value<Written, Yield> value_of(Yield yield) {
  return {yield};
}

/// A message's format text, checked against the values as the message shows them.
template <class... Values>
using MessageText = fmt::format_string<typename Values::shown_type...>;

template <class Written, class Yield>
std::optional<std::string> fixed_value(const Value<Written, Yield>& value) {
  if constexpr (is_fixed_text<Written>) {
    return value.yield([](const auto& text) { return shown(std::string_view(text)); });
  } else {
    return std::nullopt;
  }
}

/// Tells the observer, if there is one, of the check about to be made. Only the values fixed in
/// the source are evaluated.
template <class... Values>
void observe(CheckForm form, Location where, fmt::string_view text, const Values&... values) {
  if (const CheckObserver observer = check_observer.load(std::memory_order_acquire)) {
    const std::array<std::optional<std::string>, sizeof...(Values)> fixed{fixed_value(values)...};
    observer(CheckSite{where, form, std::string_view(text.data(), text.size()), fixed});
  }
}

/// Appends the message, its marks filled with the values as shown, to `report`. The braces
/// evaluate the values left to right.
template <class... Values>
void append_message(std::string& report, fmt::string_view text, const Values&... values) {
  [[maybe_unused]] const auto show = [](const auto& value) { return owned_shown(value); };
  const std::tuple<typename Values::shown_type...> shown{values.yield(show)...};
  std::apply(
      [&](const auto&... value) {
        fmt::vformat_to(std::back_inserter(report), text, fmt::make_format_args(value...));
      },
      shown);
}

/// A check at its place in the source: the check macros make one and call it at once.
class CheckAt {
 public:
  constexpr explicit CheckAt(Location where) noexcept : where_(where) {}

  template <class... Values>
  void check(bool condition, MessageText<Values...> text, Values... values) const {
    observe(CheckForm::message, where_, text, values...);
    if (!condition) {
      fail(text, values...);
    }
  }

  template <class... Values>
  [[noreturn]] void fail(MessageText<Values...> text, Values... values) const {
    std::string report;
    append_message(report, text, values...);
    fail_at(where_, std::move(report));
  }

  template <class L, class R, class... Values>
  void check_eq(const L& left, const R& right, MessageText<Values...> text,
                Values... values) const {
    observe(CheckForm::equality, where_, text, values...);
    if (!(left == right)) {
      std::string report(equality_opening);
      append_message(report, text, values...);
      append_equality_values(report, debug(left), debug(right));
      fail_at(where_, std::move(report));
    }
  }

  void check_condition(bool condition, std::string_view condition_text) const;

 private:
  Location where_;
};

}  // namespace detail

}  // namespace harness

// `, value_of<decltype((value))>([&](const auto& use) { return use(value); })` for each value:
// each is evaluated where it is written, and only when its Value is used. The expansions allow up
// to 64 values.
#define FDI_DETAIL_EXPAND(...) \
  FDI_DETAIL_EXPAND2(FDI_DETAIL_EXPAND2(FDI_DETAIL_EXPAND2(FDI_DETAIL_EXPAND2(__VA_ARGS__))))
#define FDI_DETAIL_EXPAND2(...) \
  FDI_DETAIL_EXPAND1(FDI_DETAIL_EXPAND1(FDI_DETAIL_EXPAND1(FDI_DETAIL_EXPAND1(__VA_ARGS__))))
#define FDI_DETAIL_EXPAND1(...) \
  FDI_DETAIL_EXPAND0(FDI_DETAIL_EXPAND0(FDI_DETAIL_EXPAND0(FDI_DETAIL_EXPAND0(__VA_ARGS__))))
#define FDI_DETAIL_EXPAND0(...) __VA_ARGS__
#define FDI_DETAIL_PARENS ()
#define FDI_DETAIL_VALUES(...) __VA_OPT__(FDI_DETAIL_EXPAND(FDI_DETAIL_VALUE(__VA_ARGS__)))
#define FDI_DETAIL_VALUE(value, ...)                                                        \
  , ::harness::detail::value_of<decltype((value))>([&](const auto& use) -> decltype(auto) { \
    return use(value);                                                                      \
  }) __VA_OPT__(FDI_DETAIL_VALUE_AGAIN FDI_DETAIL_PARENS(__VA_ARGS__))
#define FDI_DETAIL_VALUE_AGAIN() FDI_DETAIL_VALUE

#define FDI_DETAIL_CHECK(condition, text, ...) \
  check(static_cast<bool>(condition), text FDI_DETAIL_VALUES(__VA_ARGS__))
#define FDI_DETAIL_CHECK_EQ(left, right, text, ...) \
  check_eq(left, right, text FDI_DETAIL_VALUES(__VA_ARGS__))
#define FDI_DETAIL_CHECK_CONDITION(condition, text) \
  check_condition(static_cast<bool>(condition), text)
#define FDI_DETAIL_FAIL(text, ...) fail(text FDI_DETAIL_VALUES(__VA_ARGS__))

// The checks. Each stops the running test with a TestFailure when it does not hold, and names
// the place of the check as the line and column where its name is written, the same from every
// compiler: the name is an object-like macro, so all it expands to stands where the name stands.
// The message's values are evaluated only when the check fails, and then left to right. As in any
// macro, a comma outside parentheses splits an argument: write `(Pair{a, b})`.

/// FDI_CHECK(condition, "format text", values...): stops the test unless `condition` holds; the
/// message is the format text filled in from the values, each shown as harness::shown bounds it.
#define FDI_CHECK ::harness::detail::CheckAt{::harness::Location::current()}.FDI_DETAIL_CHECK

/// FDI_CHECK_EQ(left, right, "format text", values...): stops the test unless `left == right`.
/// The report carries the message and both values:
///   assertion `left == right` failed: MESSAGE
///     left: LEFT
///    right: RIGHT
#define FDI_CHECK_EQ ::harness::detail::CheckAt{::harness::Location::current()}.FDI_DETAIL_CHECK_EQ

/// FDI_CHECK_CONDITION(condition, "condition text"): stops the test with "assertion failed: " and
/// the condition text unless `condition` holds.
#define FDI_CHECK_CONDITION \
  ::harness::detail::CheckAt{::harness::Location::current()}.FDI_DETAIL_CHECK_CONDITION

/// FDI_FAIL("format text", values...): stops the test with the message.
#define FDI_FAIL ::harness::detail::CheckAt{::harness::Location::current()}.FDI_DETAIL_FAIL
