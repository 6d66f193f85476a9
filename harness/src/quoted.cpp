// Quoting in pieces: each piece ends before a byte that starts a character, so that the
// escapes of the pieces join into the escape of the whole.
#include "harness/quoted.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace harness {

namespace {

constexpr std::size_t piece_size = std::size_t{64} << 10;

// The text's escaped content, without the quotes around it.
void render_quoted_content(std::string_view text, ShownText& shown) {
  while (!text.empty()) {
    std::size_t end = std::min(text.size(), piece_size);
    while (end < text.size() && end > 0 && base::is_utf8_continuation(text[end])) {
      --end;
    }
    if (end == 0) {
      end = std::min(text.size(), piece_size);
    }
    const std::string escaped = fmt::format("{:?}", text.substr(0, end));
    shown.append(std::string_view(escaped).substr(1, escaped.size() - 2));
    text.remove_prefix(end);
  }
}

}  // namespace

void Quoted::render(ShownText& shown) const {
  shown.append("\"");
  render_quoted_content(text_, shown);
  shown.append("\"");
}

void QuotedList::render(ShownText& shown) const {
  shown.append("[");
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) {
      shown.append(", ");
    }
    Quoted(items_[i]).render(shown);
  }
  shown.append("]");
}

}  // namespace harness
