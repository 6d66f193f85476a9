// Quoted renderings that are made only when a failure message shows them, piece by piece.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "harness/shown.hpp"

namespace harness {

/// A text in the quoted form of debug(), rendered only when a message shows it and then in
/// pieces, so that a long text is never quoted whole in memory. Views the text: use it within
/// the check's call.
class Quoted {
 public:
  explicit Quoted(std::string_view text) noexcept : text_(text) {}
  void render(ShownText& shown) const;

 private:
  std::string_view text_;
};

/// A list of texts in the bracketed form of debug(), rendered the same way. Views the list.
class QuotedList {
 public:
  explicit QuotedList(const std::vector<std::string>& items) noexcept : items_(items) {}
  void render(ShownText& shown) const;

 private:
  const std::vector<std::string>& items_;
};

/// debug() of the value, made only if and when a message shows it.
inline Quoted debug_view(std::string_view text) noexcept {
  return Quoted(text);
}
inline QuotedList debug_view(const std::vector<std::string>& items) noexcept {
  return QuotedList(items);
}

}  // namespace harness
