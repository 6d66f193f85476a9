// Searches of lossily decoded text that need no decoded copy, and path separators.
#include "text.hpp"

#include <algorithm>

#include "base/shown_text.hpp"

namespace suite {

namespace {

std::size_t decoded_size(std::string_view bytes) {
  std::size_t size = 0;
  base::for_each_lossy_piece(bytes, [&size](std::string_view piece) { size += piece.size(); });
  return size;
}

bool is_ascii(std::string_view text) noexcept {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

}  // namespace

void LossyText::render(harness::ShownText& shown) const {
  // What the display leaves out is counted in the bytes the program wrote.
  base::append_lossy(shown, bytes_);
  shown.append(note_);
}

bool contains(const LossyText& text, std::string_view needle) {
  if (is_ascii(needle)) {
    return contains(text.bytes(), needle);
  }
  return contains(text.decoded(), needle);
}

std::optional<std::size_t> find_first(const LossyText& text, std::string_view needle) {
  if (!is_ascii(needle)) {
    return find_first(text.decoded(), needle);
  }
  // The match starts at an ASCII byte, where a decoded piece begins, so the decoded offset is the
  // decoded size of the bytes before it.
  const std::optional<std::size_t> at = find_first(text.bytes(), needle);
  if (!at) {
    return std::nullopt;
  }
  return decoded_size(text.bytes().substr(0, *at));
}

std::string with_forward_slashes(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

}  // namespace suite
