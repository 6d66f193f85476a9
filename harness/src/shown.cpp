// Bounded display of long values: head, a note of what is left out, tail.
#include "harness/shown.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.hpp"

namespace harness {

void ShownText::append(std::string_view piece, std::size_t source_size) {
  const std::size_t start = total_;
  total_ += piece.size();
  source_total_ += source_size;
  if (source_size != piece.size()) {
    const Uneven uneven{start, piece.size(), source_size};
    if (start < shown_part) {
      head_uneven_.push_back(uneven);
    }
    tail_uneven_.push_back(uneven);
  }
  if (head_.size() < shown_whole_limit) {
    head_.append(piece.substr(0, shown_whole_limit - head_.size()));
  }
  // The tail holds at least the last shown_part bytes; it is trimmed only once it has doubled,
  // so each byte is moved at most once.
  if (piece.size() >= shown_part) {
    tail_.assign(piece.substr(piece.size() - shown_part));
  } else {
    tail_.append(piece);
    if (tail_.size() > 2 * shown_part) {
      tail_.erase(0, tail_.size() - shown_part);
    }
  }
  const std::size_t tail_start = total_ - tail_.size();
  while (!tail_uneven_.empty() &&
         tail_uneven_.front().start + tail_uneven_.front().size <= tail_start) {
    tail_uneven_.pop_front();
  }
}

std::size_t ShownText::source_size_of(std::size_t from, std::size_t to,
                                      const std::deque<Uneven>& uneven) {
  std::size_t size = to - from;
  for (const Uneven& piece : uneven) {
    const std::size_t begin = std::max(from, piece.start);
    const std::size_t end = std::min(to, piece.start + piece.size);
    // A cut falls on a character boundary, so it takes whole characters of an uneven run.
    if (begin < end) {
      const std::size_t taken = end - begin;
      size = size - taken + taken * piece.source_size / piece.size;
    }
  }
  return size;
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
  const std::size_t tail_from = total_ - tail_size;
  fmt::format_to(std::back_inserter(text), "\n[\u2026 {} bytes not shown \u2026]\n",
                 source_total_ - source_size_of(0, head_end, head_uneven_) -
                     source_size_of(tail_from, total_, tail_uneven_));
  text.append(tail_, tail_start);
  return text;
}

std::string shown(std::string_view text) {
  ShownText shown_text;
  shown_text.append(text);
  return shown_text.str();
}

}  // namespace harness
