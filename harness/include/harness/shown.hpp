// Values as failure messages show them: whole when short, else their head and their tail.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "base/shown_text.hpp"

namespace harness {

/// A value whose shown form is at most this long is shown whole.
inline constexpr std::size_t shown_whole_limit = std::size_t{64} << 10;
/// A longer value shows this much of its start and of its end.
inline constexpr std::size_t shown_part = std::size_t{32} << 10;

/// Takes the shown form of one value piece by piece and keeps only what a message shows of it
/// (base::ShownText): the whole text up to shown_whole_limit bytes; past that its first and its
/// last shown_part bytes, each cut back to a UTF-8 character boundary, with a line
/// "[… N bytes not shown …]" between them. N counts the value's own bytes, which a piece may show
/// in another form (the bytes a program wrote, decoded).
class ShownText : public base::ShownText {
 public:
  ShownText() noexcept : base::ShownText({shown_whole_limit, shown_part, shown_part}) {}
  /// What the message shows.
  std::string str() const { return base::ShownText::str("\n", "\n"); }
};

/// A value that writes its own shown form, piece by piece, so that a long one is never rendered
/// whole in memory.
template <class T>
concept RendersShown = requires(const T& value, ShownText& shown) {
  value.render(shown);
};

/// `text` as a message shows it.
std::string shown(std::string_view text);

template <RendersShown T>
std::string shown(const T& value) {
  ShownText text;
  value.render(text);
  return text.str();
}

}  // namespace harness

/// A value that renders itself formats as a message shows it.
template <class T>
requires harness::RendersShown<T>
struct fmt::formatter<T, char> : fmt::formatter<std::string_view, char> {
  auto format(const T& value, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view, char>::format(harness::shown(value), ctx);
  }
};
