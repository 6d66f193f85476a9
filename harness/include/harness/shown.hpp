// Values as failure messages show them: whole when short, else their head and their tail.
#pragma once

#include <concepts>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace harness {

/// A value whose shown form is at most this long is shown whole.
inline constexpr std::size_t shown_whole_limit = std::size_t{64} << 10;
/// A longer value shows this much of its start and of its end.
inline constexpr std::size_t shown_part = std::size_t{32} << 10;

/// Takes the shown form of one value piece by piece and keeps only what a message shows of it:
/// the whole text up to shown_whole_limit bytes; past that its first and its last shown_part
/// bytes, each cut back to a UTF-8 character boundary, with a line "[… N bytes not shown …]"
/// between them. N counts the value's own bytes, which a piece may show in another form (the
/// bytes a program wrote, decoded). Memory stays bounded however much is appended.
class ShownText {
 public:
  /// Appends `piece`, which shows as many bytes of the value as it holds.
  void append(std::string_view piece) { append(piece, piece.size()); }
  /// Appends `piece`, which shows `source_size` bytes of the value: either byte for byte, or as a
  /// run of equal characters that each show the same number of them (a run of U+FFFD, each for
  /// one invalid sequence of the same length).
  void append(std::string_view piece, std::size_t source_size);
  /// Bytes appended so far, shown or not.
  std::size_t size() const noexcept { return total_; }
  /// What the message shows.
  std::string str() const;

 private:
  // A piece that shows the value's bytes in another number of bytes, at its offset in the text.
  struct Uneven {
    std::size_t start;
    std::size_t size;
    std::size_t source_size;
  };
  // How many bytes of the value the text's bytes [from, to) show, `uneven` holding the uneven
  // pieces there.
  static std::size_t source_size_of(std::size_t from, std::size_t to,
                                    const std::deque<Uneven>& uneven);

  std::string head_;
  std::string tail_;
  std::size_t total_ = 0;
  std::size_t source_total_ = 0;
  // The uneven pieces that begin in the first shown_part bytes, and those in the tail.
  std::deque<Uneven> head_uneven_;
  std::deque<Uneven> tail_uneven_;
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
