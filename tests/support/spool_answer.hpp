// What the spool reader program writes on its standard output, and how the suite reads it back:
// a sequence of records, each a tag byte, a 4-byte little-endian length and that many bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace suite::spool_answer {

/// The caps on one read: the bytes of the bodies kept, and their number. Each body kept costs a
/// string besides its bytes, so the count is capped as well as the bytes.
inline constexpr std::size_t bytes_cap = std::size_t{64} << 20;
inline constexpr std::size_t bodies_cap = 1'000'000;

/// One body, in the order read.
inline constexpr char body = 'B';
/// Why the read ended before the last row (after the bodies sent so far).
inline constexpr char cut_short = 'C';
/// Why the spool was not read at all.
inline constexpr char not_read = 'N';
/// The answer is whole; nothing follows.
inline constexpr char end = 'E';

inline constexpr std::size_t header_size = 5;

/// The header of a record of `size` bytes (below 4 GiB).
inline std::string header(char tag, std::size_t size) {
  std::string out(1, tag);
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((size >> shift) & 0xffU));
  }
  return out;
}

inline void append(std::string& out, char tag, std::string_view payload) {
  out += header(tag, payload.size());
  out.append(payload);
}

struct Record {
  char tag;
  std::string_view payload;
};

/// The record at `at` in `in`, advancing `at` past it; nothing when `in` ends inside it.
inline std::optional<Record> next(std::string_view in, std::size_t& at) {
  if (in.size() - at < header_size) {
    return std::nullopt;
  }
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) {
    size |= static_cast<std::uint32_t>(
                static_cast<unsigned char>(in[at + 1 + static_cast<std::size_t>(i)]))
            << (8 * i);
  }
  if (in.size() - at - header_size < size) {
    return std::nullopt;
  }
  const Record record{in[at], in.substr(at + header_size, size)};
  at += header_size + size;
  return record;
}

}  // namespace suite::spool_answer
