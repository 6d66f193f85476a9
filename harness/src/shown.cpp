// Bounded display of long values: head, a note of what is left out, tail.
#include "harness/shown.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.hpp"

namespace harness {

void ShownText::append(std::string_view piece) {
  total_ += piece.size();
  if (head_.size() < shown_whole_limit) {
    head_.append(piece.substr(0, shown_whole_limit - head_.size()));
  }
  // The tail holds at least the last shown_part bytes; it is trimmed only once it has doubled,
  // so each byte is moved at most once.
  if (piece.size() >= shown_part) {
    tail_.assign(piece.substr(piece.size() - shown_part));
    return;
  }
  tail_.append(piece);
  if (tail_.size() > 2 * shown_part) {
    tail_.erase(0, tail_.size() - shown_part);
  }
}

std::string ShownText::str() const {
  if (total_ <= shown_whole_limit) {
    return head_;
  }
  std::size_t head_end = shown_part;
  while (head_end > 0 && base::is_utf8_continuation(head_[head_end])) {
    --head_end;
  }
  std::size_t tail_start = tail_.size() - shown_part;
  while (tail_start < tail_.size() && base::is_utf8_continuation(tail_[tail_start])) {
    ++tail_start;
  }
  const std::size_t tail_size = tail_.size() - tail_start;
  std::string text;
  text.reserve(head_end + tail_size + 64);
  text.append(head_, 0, head_end);
  fmt::format_to(std::back_inserter(text), "\n[\u2026 {} bytes not shown \u2026]\n",
                 total_ - head_end - tail_size);
  text.append(tail_, tail_start);
  return text;
}

std::string shown(std::string_view text) {
  ShownText shown_text;
  shown_text.append(text);
  return shown_text.str();
}

}  // namespace harness
