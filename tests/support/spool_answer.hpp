// What the spool reader program writes on its standard output, and how the suite reads it back:
// a sequence of records, each a tag byte, a 4-byte little-endian length and that many bytes.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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
/// The rows skipped because their body is not valid UTF-8 text (SkippedRows, as decimal counts
/// separated by spaces); sent before the last record when any row was skipped.
inline constexpr char skipped = 'S';
/// The answer is whole; nothing follows.
inline constexpr char end = 'E';

inline constexpr std::size_t header_size = 5;

/// The rows a read skipped, by what their body held instead of valid UTF-8 text.
struct SkippedRows {
  std::size_t blob = 0;
  std::size_t integer = 0;
  std::size_t real = 0;
  std::size_t null = 0;
  /// Text that is not valid UTF-8.
  std::size_t invalid_text = 0;

  std::size_t total() const noexcept { return blob + integer + real + null + invalid_text; }
  bool operator==(const SkippedRows&) const = default;
};

/// The payload of a `skipped` record.
inline std::string encode(const SkippedRows& rows) {
  std::string out;
  for (const std::size_t count :
       {rows.blob, rows.integer, rows.real, rows.null, rows.invalid_text}) {
    out += (out.empty() ? "" : " ") + std::to_string(count);
  }
  return out;
}

/// The counts of a `skipped` record's payload; nothing when it holds no five counts.
inline std::optional<SkippedRows> decode_skipped(std::string_view payload) {
  SkippedRows rows;
  std::size_t* const counts[] = {&rows.blob, &rows.integer, &rows.real, &rows.null,
                                 &rows.invalid_text};
  for (std::size_t* count : counts) {
    const char* const begin = payload.data();
    const auto [past, error] = std::from_chars(begin, begin + payload.size(), *count);
    if (error != std::errc() || past == begin) {
      return std::nullopt;
    }
    payload.remove_prefix(static_cast<std::size_t>(past - begin));
    if (!payload.empty() && payload.front() == ' ' && count != counts[4]) {
      payload.remove_prefix(1);
    }
  }
  if (!payload.empty()) {
    return std::nullopt;
  }
  return rows;
}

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
