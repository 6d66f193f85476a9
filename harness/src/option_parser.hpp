// A command line's words split into options with their values and free words, as libtest's
// option parser does it; which options exist is the caller's.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "harness/program_options.hpp"

namespace harness::detail {

/// One option the parser knows: a long name, a letter, or both.
struct OptionDecl {
  /// Without its dashes, and longer than one character; "given more than once" names the
  /// option by it, or by its letter when it has none.
  std::string_view long_name;
  char letter = '\0';
  OptionTakes takes = OptionTakes::nothing;
  /// May be given more than once.
  bool repeatable = false;
};

/// One entry each time an option stood on the command line: its value, or none for a flag or an
/// optional value left out.
using OptionValues = std::vector<std::optional<std::string>>;

struct ParsedWords {
  /// One entry per declared option, in the order declared.
  std::vector<OptionValues> values;
  /// The words that are not options, in order: "-" and each word not starting with a dash, and
  /// every word after "--".
  std::vector<std::string> free;
};

/// Splits `words` (the program name not included) by `decls`. Options and free words mix in any
/// order. "--name=V" and "--name V" give a value, as does "-xV" or "-x V"; letters of flags go
/// together ("-qh"), up to one that takes a value, which takes the rest of the word; "--x" is the
/// letter x. A malformed line gives the error text, as libtest's parser writes it: an option is
/// named as it was written, except in "given more than once", which uses its long name.
std::variant<ParsedWords, std::string> parse_words(std::span<const OptionDecl> decls,
                                                   std::span<const char* const> words);

}  // namespace harness::detail
