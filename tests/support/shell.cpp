// Quoting for sh.
#include "shell.hpp"

#include <algorithm>
#include <string>

namespace suite {

namespace {

// Builds words for sh: shell_word leaves text bare only if each character passes this test, and
// otherwise uses shell_quote, as shell_path does.
bool plain_in_sh(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-./,:+@%").find(c) != std::string_view::npos;
}

}  // namespace

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
      quoted += R"('\'')";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string shell_word(std::string_view text) {
  // all_of is true for empty text, which unquoted would vanish as an argument.
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain_in_sh)) {
    return std::string(text);
  }
  return shell_quote(text);
}

std::string shell_path(std::string_view path) {
  if (path.starts_with('/')) {
    return shell_quote(path);
  }
  return shell_quote("./" + std::string(path));
}

}  // namespace suite
