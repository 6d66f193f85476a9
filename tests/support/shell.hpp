// Words for sh: quoting of any bytes, so that a printed command line runs as it reads.
#pragma once

#include <string>
#include <string_view>

namespace suite {

/// `text` in single quotes, each ' inside written as '\'': sh reads it back as exactly these
/// bytes, whatever they are.
std::string shell_quote(std::string_view text);

/// `text` bare when sh gives none of its characters a meaning (letters, digits and "_-./,:+@%"),
/// else shell_quote(text).
std::string shell_word(std::string_view text);

/// `path` as a word that sh takes for exactly that file or directory, quoted by shell_quote. A
/// path that does not start with '/' gets "./" before it, so that a program without a slash is
/// not looked up in PATH, a directory is not looked up in CDPATH, and a leading '-' is never read
/// as an option.
std::string shell_path(std::string_view path);

}  // namespace suite
