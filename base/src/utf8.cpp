// UTF-8 validity and lossy decoding, with a fast path that skips ASCII a word or a block at a
// time and copies runs of valid text whole.
#include "base/utf8.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace base {

namespace {

constexpr std::string_view replacement = "\xef\xbf\xbd";

bool in(unsigned char byte, unsigned char low, unsigned char high) noexcept {
  return byte >= low && byte <= high;
}

// Length of the valid non-ASCII sequence at the start of `p` (`n` bytes left), or 0 when it is
// invalid: overlong forms, surrogates and code points past U+10FFFF are invalid.
std::size_t multibyte_length(const unsigned char* p, std::size_t n) noexcept {
  const unsigned char lead = p[0];
  if (in(lead, 0xc2, 0xdf)) {
    return n >= 2 && is_utf8_continuation(p[1]) ? 2 : 0;
  }
  if (in(lead, 0xe0, 0xef)) {
    const unsigned char low = lead == 0xe0 ? 0xa0 : 0x80;
    const unsigned char high = lead == 0xed ? 0x9f : 0xbf;
    return n >= 3 && in(p[1], low, high) && is_utf8_continuation(p[2]) ? 3 : 0;
  }
  if (in(lead, 0xf0, 0xf4)) {
    const unsigned char low = lead == 0xf0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xf4 ? 0x8f : 0xbf;
    return n >= 4 && in(p[1], low, high) && is_utf8_continuation(p[2]) && is_utf8_continuation(p[3])
               ? 4
               : 0;
  }
  return 0;
}

// How many of the eight bytes at `p` are ASCII before the first that is not (8 for all).
std::size_t ascii_lead_in_word(const unsigned char* p) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  const std::uint64_t high_bits = word & 0x8080808080808080ULL;
  if (high_bits == 0) {
    return 8;
  }
  // The first byte in memory is the lowest of the word on a little-endian machine.
  const int bits_before = std::endian::native == std::endian::little ? std::countr_zero(high_bits)
                                                                     : std::countl_zero(high_bits);
  return static_cast<std::size_t>(bits_before) / 8;
}

// Runs of plain ASCII are skipped 32 bytes at a time, and 8 at a time between other characters.
bool is_ascii_block(const unsigned char* p) noexcept {
  std::array<std::uint64_t, 4> words{};
  std::memcpy(words.data(), p, sizeof words);
  return ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0;
}

// Length of the longest valid UTF-8 prefix of `bytes`.
std::size_t valid_prefix(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t at = 0;
  while (at < n) {
    while (n - at >= 32 && is_ascii_block(p + at)) {
      at += 32;
    }
    const std::size_t block_end = std::min(n, at + 32);
    while (at < block_end) {
      if (n - at >= 8) {
        const std::size_t ascii = ascii_lead_in_word(p + at);
        at += ascii;
        if (ascii == 8) {
          continue;
        }
      } else if (p[at] < 0x80) {
        ++at;
        continue;
      }
      const std::size_t length = multibyte_length(p + at, n - at);
      if (length == 0) {
        return at;
      }
      at += length;
    }
  }
  return n;
}

// Bytes taken by the invalid sequence at the start of `bytes`, counted as utfcpp's
// replace_invalid counts them: a byte that cannot lead a sequence alone; a lead (0xc0 to 0xf7)
// together with every continuation byte after it.
std::size_t invalid_length(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!in(p[0], 0xc0, 0xf7)) {
    return 1;
  }
  std::size_t length = 1;
  while (length < bytes.size() && is_utf8_continuation(p[length])) {
    ++length;
  }
  return length;
}

bool starts_invalid(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return p[0] >= 0x80 && multibyte_length(p, bytes.size()) == 0;
}

// Replacements are handed out in runs of up to this many, from one string made once.
constexpr std::size_t replacements_per_piece = 1024;
// A piece of valid bytes holds at most this many. Pieces are bounded, and each is found by
// looking only at its own bytes, so that a reader that wants the first pieces alone (a bounded
// display's head) does not pay for looking through the whole of a long run.
constexpr std::size_t valid_per_piece = std::size_t{64} << 10;

std::string_view replacements(std::size_t count) {
  static const std::string many = [] {
    std::string text;
    for (std::size_t i = 0; i < replacements_per_piece; ++i) {
      text += replacement;
    }
    return text;
  }();
  return std::string_view(many).substr(0, count * replacement.size());
}

}  // namespace

std::size_t utf8_characters(std::string_view text) noexcept {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char byte) { return !is_utf8_continuation(byte); }));
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  return valid_prefix(bytes) == bytes.size();
}

std::string decode_lossy(std::string_view bytes) {
  std::string text;
  if (is_valid_utf8(bytes)) {
    text.assign(bytes);
    return text;
  }
  text.reserve(bytes.size());
  for_each_lossy_piece(bytes, [&text](std::string_view piece) { text.append(piece); });
  return text;
}

std::string_view LossyPieces::next() {
  source_size_ = 0;
  if (rest_.empty()) {
    return {};
  }
  // A character that the bound cuts is left whole for the next piece.
  const std::size_t valid = valid_prefix(rest_.substr(0, valid_per_piece));
  if (valid > 0) {
    const std::string_view piece = rest_.substr(0, valid);
    rest_.remove_prefix(valid);
    source_size_ = valid;
    return piece;
  }
  // A run of invalid sequences of one length, up to a piece's worth; a valid byte, an invalid
  // sequence of another length, more of the same run or nothing follows it.
  const std::size_t length = invalid_length(rest_);
  std::size_t count = 0;
  do {
    rest_.remove_prefix(length);
    ++count;
  } while (count < replacements_per_piece && !rest_.empty() && starts_invalid(rest_) &&
           invalid_length(rest_) == length);
  source_size_ = count * length;
  return replacements(count);
}

}  // namespace base
