// Random bytes that mix valid UTF-8 with every kind of invalid sequence, for tests of the lossy
// decoder and of what is built on it.
#pragma once

#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace base_selftests {

/// At least `size` bytes: every kind of invalid sequence, next to valid ones and to the 32-byte
/// blocks of ASCII that the decoder's fast path skips.
inline std::string mixed_utf8(std::mt19937& random, std::size_t size) {
  static const std::string_view pieces[] = {"a",
                                            "0123456789abcdef0123456789abcdef",
                                            "\xc3\xa9",
                                            "\xe2\x82\xac",
                                            "\xf0\x9f\x98\x80",
                                            "\xff",
                                            "\x80",
                                            "\xbf\xbf",
                                            "\xc0\xaf",
                                            "\xc1\xbf",
                                            "\xe0\x80\xaf",
                                            "\xe0\x9f\xbf",
                                            "\xed\xa0\x80",
                                            "\xed\x9f\xbf",
                                            "\xf4\x90\x80\x80",
                                            "\xf5\x80\x80\x80",
                                            "\xf8\x88\x80\x80\x80",
                                            "\xe2\x82",
                                            "\xf0\x9f",
                                            "\xc3",
                                            "\xef\xbf\xbe",
                                            "\n"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::string bytes;
  while (bytes.size() < size) {
    bytes += pieces[pick(random)];
  }
  return bytes;
}

}  // namespace base_selftests
