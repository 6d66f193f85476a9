// JSON and XML escaping.
#include "base/escape.hpp"

#include "base/utf8.hpp"

namespace base {

namespace {

constexpr std::string_view replacement = "\xef\xbf\xbd";

// A control character as JSON's \u00XX.
void append_json_escape(std::string& escaped, unsigned char byte) {
  constexpr std::string_view hex = "0123456789abcdef";
  escaped += "\\u00";
  escaped += hex[byte >> 4U];
  escaped += hex[byte & 0xfU];
}

// Both formats must be valid UTF-8, so each invalid sequence becomes U+FFFD first; valid text,
// the usual case, is used as it stands.
class ValidUtf8 {
 public:
  explicit ValidUtf8(std::string_view text) : view_(text) {
    if (!base::is_valid_utf8(text)) {
      replaced_ = base::decode_lossy(text);
      view_ = replaced_;
    }
  }
  std::string_view view() const noexcept { return view_; }

 private:
  std::string replaced_;
  std::string_view view_;
};

// U+FFFE and U+FFFF, the two noncharacters of the Basic Multilingual Plane that XML 1.0 forbids,
// at `at` of valid UTF-8 text.
bool is_bmp_noncharacter(std::string_view text, std::size_t at) {
  return text.substr(at, 2) == "\xef\xbf" && at + 2 < text.size() &&
         (text[at + 2] == '\xbe' || text[at + 2] == '\xbf');
}

}  // namespace

std::string escape_json(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  const ValidUtf8 valid(text);
  for (const char c : valid.view()) {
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
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
          append_json_escape(escaped, byte);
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
  const ValidUtf8 valid(text);
  const std::string_view chars = valid.view();
  for (std::size_t at = 0; at < chars.size(); ++at) {
    const char c = chars[at];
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
          escaped += replacement;
        } else if (is_bmp_noncharacter(chars, at)) {
          escaped += replacement;
          at += 2;
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

}  // namespace base
