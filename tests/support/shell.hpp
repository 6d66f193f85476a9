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

}  // namespace suite
