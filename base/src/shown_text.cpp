// Bounded display of long text: head, a note of what is left out, tail.
#include "base/shown_text.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace base {

void ShownText::append(std::string_view piece, std::size_t source_size) {
  const std::size_t start = total_;
  total_ += piece.size();
  source_total_ += source_size;
  if (source_size != piece.size()) {
    const Uneven uneven{start, piece.size(), source_size};
    if (start < bounds_.head) {
      head_uneven_.push_back(uneven);
    }
    tail_uneven_.push_back(uneven);
  }
  if (head_.size() < head_capacity_) {
    head_.append(piece.substr(0, head_capacity_ - head_.size()));
  }
  // The tail holds at least the last `tail` bytes; it is trimmed only once it has doubled, so
  // each byte is moved at most once.
  if (piece.size() >= bounds_.tail) {
    tail_.assign(piece.substr(piece.size() - bounds_.tail));
  } else {
    tail_.append(piece);
    if (tail_.size() > 2 * bounds_.tail) {
      tail_.erase(0, tail_.size() - bounds_.tail);
    }
  }
  const std::size_t tail_start = total_ - tail_.size();
  while (!tail_uneven_.empty() &&
         tail_uneven_.front().start + tail_uneven_.front().size <= tail_start) {
    tail_uneven_.pop_front();
  }
}

void ShownText::skip(std::size_t source_size) {
  // The skipped text counts as one byte per source byte: only its place before the tail matters.
  total_ += source_size;
  source_total_ += source_size;
  tail_.clear();
  tail_uneven_.clear();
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

std::string ShownText::str(std::string_view before_note, std::string_view after_note) const {
  if (total_ <= bounds_.whole) {
    return head_;
  }
  std::size_t head_end = bounds_.head;
  while (head_end > 0 && is_utf8_continuation(head_[head_end])) {
    --head_end;
  }
  std::size_t tail_start = tail_.size() - bounds_.tail;
  while (tail_start < tail_.size() && is_utf8_continuation(tail_[tail_start])) {
    ++tail_start;
  }
  const std::size_t tail_size = tail_.size() - tail_start;
  const std::size_t tail_from = total_ - tail_size;
  const std::size_t not_shown = source_total_ - source_size_of(0, head_end, head_uneven_) -
                                source_size_of(tail_from, total_, tail_uneven_);
  std::string text;
  text.reserve(head_end + tail_size + 64);
  text.append(head_, 0, head_end);
  text += before_note;
  text += "[\u2026 ";
  text += std::to_string(not_shown);
  text += " bytes not shown \u2026]";
  text += after_note;
  text.append(tail_, tail_start);
  return text;
}

namespace {

std::size_t decoded_size(std::string_view bytes) {
  std::size_t size = 0;
  for_each_lossy_piece(bytes, [&size](std::string_view piece) { size += piece.size(); });
  return size;
}

// Where, in `bytes` past `from` (a sequence boundary), the last bytes begin whose text holds at
// least `tail` bytes; `from` when no later start does. A byte that does not continue a sequence
// always begins one, so decoding from there gives the same text as decoding from the start. An
// invalid sequence takes in every continuation byte after its lead, so a short stretch of bytes
// may decode to a single character: the stretch doubles until its text is long enough.
std::size_t tail_start(std::string_view bytes, std::size_t from, std::size_t tail) {
  for (std::size_t length = std::max<std::size_t>(tail, 1);; length *= 2) {
    if (length >= bytes.size() - from) {
      return from;
    }
    std::size_t start = bytes.size() - length;
    while (start > from && is_utf8_continuation(bytes[start])) {
      --start;
    }
    if (start == from || decoded_size(bytes.substr(start)) >= tail) {
      return start;
    }
  }
}

void append_all(ShownText& shown, std::string_view bytes) {
  LossyPieces pieces(bytes);
  for (std::string_view piece = pieces.next(); !piece.empty(); piece = pieces.next()) {
    shown.append(piece, pieces.source_size());
  }
}

}  // namespace

void append_lossy(ShownText& shown, std::string_view bytes) {
  LossyPieces pieces(bytes);
  std::size_t consumed = 0;
  while (!shown.head_full()) {
    const std::string_view piece = pieces.next();
    if (piece.empty()) {
      return;
    }
    shown.append(piece, pieces.source_size());
    consumed += pieces.source_size();
  }
  const std::size_t start = tail_start(bytes, consumed, shown.bounds().tail);
  if (start > consumed) {
    shown.skip(start - consumed);
  }
  append_all(shown, bytes.substr(start));
}

}  // namespace base
