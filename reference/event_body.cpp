// The markup of a file_drop event body.
#include "event_body.hpp"

#include <fmt/format.h>
#include <utf8.h>

#include "timestamp.hpp"

namespace reference {

namespace {

// Builds the event element stored for a drop, escaping the agent, path and content for the place
// each one goes. Text is first made valid UTF-8 and then escaped byte by byte, which works because
// the bytes of a multi-byte sequence are all 0x80 or above and pass through unchanged.
void escape_char(char c, MarkupSlot slot, std::string& out) {
  switch (c) {
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    case '"':
      out += "&quot;";
      return;
    case '\'':
      out += "&apos;";
      return;
    default:
      break;
  }
  // Where plain char is signed, bytes from 0x80 up are negative and would compare as below 0x20.
  const auto byte = static_cast<unsigned char>(c);
  const bool kept_in_text = c == '\t' || c == '\n' || c == '\r';
  if ((byte < 0x20 && !(kept_in_text && slot == MarkupSlot::text)) || byte == 0x7f) {
    // Built by hand: a drop full of control bytes makes this the listener's hottest line.
    constexpr std::string_view hex_digits = "0123456789ABCDEF";
    out += "&#x";
    // A high digit of zero is left out: 0x0A is written as A, 0x1B as 1B.
    if (byte >= 0x10) {
      out += hex_digits[byte >> 4];
    }
    out += hex_digits[byte & 0xf];
    out += ';';
    return;
  }
  out += c;
}

}  // namespace

std::string escape_markup(std::string_view raw, MarkupSlot slot) {
  std::string valid;
  if (utf8::is_valid(raw.begin(), raw.end())) {
    valid.assign(raw);
  } else {
    utf8::replace_invalid(raw.begin(), raw.end(), std::back_inserter(valid));
  }
  std::string out;
  // This is a lower bound, since an escaped character takes more room than the original.
  out.reserve(valid.size());
  for (const char c : valid) {
    escape_char(c, slot, out);
  }
  return out;
}

std::string file_drop_event_body(std::string_view agent, DropKind kind, const Drop& drop) {
  const auto attribute = [](std::string_view value) {
    return escape_markup(value, MarkupSlot::attribute);
  };
  // The kind goes in unescaped because it is one of two fixed words.
  return fmt::format(
      R"(<event type="file_drop" kind="{}" agent="{}" path="{}" written="{}" size="{}">{}</event>)",
      kind_name(kind), attribute(agent), attribute(drop.path.string()), rfc3339_utc(drop.mtime),
      drop.size, escape_markup(drop.content, MarkupSlot::text));
}

}  // namespace reference
