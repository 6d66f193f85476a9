// Bounded display of long text: whole when short, else its head, a note of what is left out and
// its tail.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace base {

/// How much of a text a bounded display shows: a text of at most `whole` bytes whole, a longer
/// one as its first `head` and its last `tail` bytes; `whole` is at least `head` + `tail`.
struct ShownBounds {
  std::size_t whole;
  std::size_t head;
  std::size_t tail;
};

/// Takes a text piece by piece and keeps only what its display shows: the whole text up to
/// `whole` bytes; past that its head and its tail, each cut back to a UTF-8 character boundary,
/// with the note "[… N bytes not shown …]" between them. N counts the source's own bytes, which a
/// piece may show in another form (the bytes a program wrote, decoded). Memory stays bounded
/// however much is appended.
class ShownText {
 public:
  explicit ShownText(ShownBounds bounds) noexcept
      : bounds_(bounds), head_capacity_(std::max(bounds.whole, bounds.head + 1)) {}

  /// Appends `piece`, which shows as many bytes of the source as it holds.
  void append(std::string_view piece) { append(piece, piece.size()); }
  /// Appends `piece`, which shows `source_size` bytes of the source: either byte for byte, or as
  /// a run of equal characters that each show the same number of them (a run of U+FFFD, each for
  /// one invalid sequence of the same length).
  void append(std::string_view piece, std::size_t source_size);
  const ShownBounds& bounds() const noexcept { return bounds_; }
  /// Bytes appended so far, shown or not; a skipped stretch counts as its source's bytes.
  std::size_t size() const noexcept { return total_; }
  /// Whether the head is complete, so that what comes next can show only in the tail.
  bool head_full() const noexcept { return head_.size() >= head_capacity_; }
  /// Counts `source_size` bytes of the source as left out without their being appended, once
  /// the head is full: what is appended next begins the tail anew, and must hold at least its
  /// `tail` bytes.
  void skip(std::size_t source_size);
  /// What the display shows, the note between `before_note` and `after_note`.
  std::string str(std::string_view before_note, std::string_view after_note) const;

 private:
  // A piece that shows the source's bytes in another number of bytes, at its offset in the text.
  struct Uneven {
    std::size_t start;
    std::size_t size;
    std::size_t source_size;
  };
  // How many bytes of the source the text's bytes [from, to) show, `uneven` holding the uneven
  // pieces there.
  static std::size_t source_size_of(std::size_t from, std::size_t to,
                                    const std::deque<Uneven>& uneven);

  ShownBounds bounds_;
  // The head keeps a byte past its cut, to tell whether the cut splits a character.
  std::size_t head_capacity_;
  std::string head_;
  std::string tail_;
  std::size_t total_ = 0;
  std::size_t source_total_ = 0;
  // The uneven pieces that begin in the head, and those in the tail.
  std::deque<Uneven> head_uneven_;
  std::deque<Uneven> tail_uneven_;
};

/// Appends the text that decode_lossy makes of `bytes`, piece by piece, so that what `shown`
/// leaves out is counted in those bytes rather than in their decoded form. Only what can show is
/// decoded: once the head is full, the bytes before the last ones whose text fills the tail are
/// counted, not decoded.
void append_lossy(ShownText& shown, std::string_view bytes);

}  // namespace base
