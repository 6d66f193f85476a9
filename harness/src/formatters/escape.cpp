// JSON and XML escaping.
#include "formatters/escape.hpp"

#include <fmt/format.h>
#include <utf8.h>

#include <iterator>

namespace harness::detail {

namespace {

// Both formats must be valid UTF-8, so each invalid sequence becomes U+FFFD first.
std::string valid_utf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  // A replacement takes three bytes and may stand for a single invalid one, so the result can
  // outgrow the reserved size; the inserter lets it grow.
  utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
  return valid;
}

}  // namespace

// The caller writes the surrounding quotes. Going byte by byte keeps multi-byte characters whole,
// because their bytes are all 0x80 or above and fall through to the plain copy.
std::string escape_json(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : valid_utf8(text)) {
    switch (c) {
      case '"':
        escaped += "\\\"";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      case '\b':
        escaped += "\\b";
        break;
      case '\f':
        escaped += "\\f";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default: {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
          escaped += fmt::format("\\u{:04x}", byte);
        } else {
          escaped += c;
        }
      }
    }
  }
  return escaped;
}

std::string escape_xml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : valid_utf8(text)) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      // Written as references because an XML parser turns a literal tab or line break in an
      // attribute value into a space.
      case '\t':
        escaped += "&#9;";
        break;
      case '\n':
        escaped += "&#10;";
        break;
      case '\r':
        escaped += "&#13;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          // XML 1.0 allows no other control character below 0x20, even as a reference, so U+FFFD
          // takes its place.
          escaped += "\xef\xbf\xbd";
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

}  // namespace harness::detail
