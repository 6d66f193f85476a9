// UTF-8 checks and lossy decoding: bytes as text, each invalid sequence replaced by U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

/// Whether `byte` continues a UTF-8 sequence (10xxxxxx) rather than starting a character.
constexpr bool is_utf8_continuation(unsigned char byte) noexcept {
  return (byte & 0xc0U) == 0x80U;
}
constexpr bool is_utf8_continuation(char byte) noexcept {
  return is_utf8_continuation(static_cast<unsigned char>(byte));
}

/// The characters in UTF-8 text: its bytes that do not continue a sequence.
std::size_t utf8_characters(std::string_view text) noexcept;

/// True when `bytes` is valid UTF-8: no overlong form, surrogate or code point past U+10FFFF.
bool is_valid_utf8(std::string_view bytes) noexcept;

/// `bytes` as UTF-8 text, with every invalid sequence replaced by U+FFFD, as utfcpp's
/// replace_invalid replaces them: one for a byte that cannot lead a sequence, one for a lead
/// together with the continuation bytes after it. Never fails.
std::string decode_lossy(std::string_view bytes);

/// The text that decode_lossy makes of some bytes, piece by piece and without a decoded copy:
/// runs of valid bytes as they stand, and runs of replacements that each stand for the same
/// number of bytes. Each piece is bounded and found by looking at its own bytes only.
class LossyPieces {
 public:
  /// Views `bytes`, which must outlive this object.
  explicit LossyPieces(std::string_view bytes) noexcept : rest_(bytes) {}

  /// The next piece of the text; empty once it is done.
  std::string_view next();

  /// How many of the bytes the last piece stands for: a run of valid bytes its own size, a run of
  /// replacements its count times the length of the invalid sequence each replaced.
  std::size_t source_size() const noexcept { return source_size_; }

 private:
  std::string_view rest_;
  std::size_t source_size_ = 0;
};

/// Calls `emit` with each piece of the text that decode_lossy makes of `bytes`, in order.
template <class Emit>
void for_each_lossy_piece(std::string_view bytes, Emit&& emit) {
  LossyPieces pieces(bytes);
  for (std::string_view piece = pieces.next(); !piece.empty(); piece = pieces.next()) {
    emit(piece);
  }
}

}  // namespace base
