// Lossy UTF-8 decoding and validity checks with utfcpp.
#include "text.hpp"

#include <iterator>

#include <utf8.h>

namespace suite {

std::string decode_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(text));
  return text;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  return utf8::is_valid(bytes.begin(), bytes.end());
}

}  // namespace suite
