// A tokenizer for the part of C++ that the suite's source uses: enough to find functions, calls
// and their string literals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace check_coverage_selftests {

enum class TokenKind { identifier, string, number, character, punctuation };

struct Token {
  TokenKind kind;
  /// The token as written; for a string literal, its value with escapes resolved and any
  /// encoding prefix, raw delimiter and suffix removed.
  std::string text;
  unsigned line;
};

/// The tokens of `source`, without comments and preprocessor lines. Throws std::runtime_error on
/// an unterminated literal or comment.
std::vector<Token> tokenize(std::string_view source);

}  // namespace check_coverage_selftests
