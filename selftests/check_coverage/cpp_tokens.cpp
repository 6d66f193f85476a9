// Tokenizing C++ source: identifiers, numbers (with digit separators), string and character
// literals (escapes, raw strings, prefixes and suffixes) and single punctuation characters.
#include "cpp_tokens.hpp"

#include <cctype>
#include <stdexcept>

namespace check_coverage_selftests {

namespace {

// Turns C++ source into a flat list of tokens in one forward pass. The Lexer holds the position,
// the line count and the tokens so far; its run method skips white space and preprocessor lines
// and leaves the rest to next_token, which picks a reader by the characters at the position. Each
// reader starts on the first character of its token and must leave the position past the last, or
// the next token would start in the wrong place. Unterminated comments and string literals throw,
// so the caller gets no partial list for them.
bool is_identifier_start(char c) {
  // The cast matters where char is signed: the <cctype> functions are undefined for negative
  // values other than EOF.
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool is_identifier_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}
// The raw prefixes are those that end in R, which identifier_or_prefixed_literal relies on to
// choose the reader.
bool is_string_prefix(std::string_view word) {
  return word == "R" || word == "u8" || word == "u" || word == "U" || word == "L" ||
         word == "u8R" || word == "uR" || word == "UR" || word == "LR";
}

class Lexer {
 public:
  // Only a view is kept, so the source must outlive the Lexer; the tokens own their text and may
  // outlive both.
  explicit Lexer(std::string_view source) : source_(source) {}

  std::vector<Token> run() {
    bool line_start = true;
    while (at_ < source_.size()) {
      const char c = source_[at_];
      if (c == '\n') {
        ++line_;
        ++at_;
        line_start = true;
      } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
        ++at_;
      } else if (line_start && c == '#') {
        // Reached for an indented '#' too, as spaces leave line_start set. The newline that ends
        // the line is left for run, which counts it.
        skip_preprocessor_line();
      } else {
        line_start = false;
        next_token();
      }
    }
    // Moves the list out, so a Lexer is good for one run.
    return std::move(tokens_);
  }

 private:
  [[noreturn]] void fail(std::string_view what) const {
    throw std::runtime_error(std::string(what) + " at line " + std::to_string(line_));
  }

  bool looking_at(std::string_view text) const { return source_.substr(at_).starts_with(text); }

  void advance_over(std::size_t end) {
    for (; at_ < end; ++at_) {
      if (source_[at_] == '\n') {
        ++line_;
      }
    }
  }

  void skip_preprocessor_line() {
    while (at_ < source_.size() && source_[at_] != '\n') {
      // A backslash before the newline continues the line: this steps onto the newline and the
      // increment below steps over it, so the loop does not stop there.
      if (source_[at_] == '\\' && at_ + 1 < source_.size() && source_[at_ + 1] == '\n') {
        ++line_;
        ++at_;
      }
      ++at_;
    }
  }

  void next_token() {
    if (looking_at("//")) {
      while (at_ < source_.size() && source_[at_] != '\n') {
        ++at_;
      }
    } else if (looking_at("/*")) {
      const std::size_t end = source_.find("*/", at_ + 2);
      if (end == std::string_view::npos) {
        fail("unterminated comment");
      }
      advance_over(end + 2);
    } else if (is_identifier_start(source_[at_])) {
      identifier_or_prefixed_literal();
    } else if (std::isdigit(static_cast<unsigned char>(source_[at_])) != 0) {
      number();
    } else if (source_[at_] == '"') {
      string_literal();
    } else if (source_[at_] == '\'') {
      character_literal();
    } else {
      // Operators are not joined: "::" gives two ':' tokens, and a reader of the list must put
      // them together.
      tokens_.push_back({TokenKind::punctuation, std::string(1, source_[at_]), line_});
      ++at_;
    }
  }

  void identifier_or_prefixed_literal() {
    std::size_t end = at_;
    while (end < source_.size() && is_identifier_char(source_[end])) {
      ++end;
    }
    const std::string_view word = source_.substr(at_, end - at_);
    // A prefix counts only with the quote right after it; otherwise the word is a plain
    // identifier. Both readers expect the position on that quote.
    if (end < source_.size() && source_[end] == '"' && is_string_prefix(word)) {
      const bool raw = word.back() == 'R';
      at_ = end;
      raw ? raw_string_literal() : string_literal();
      return;
    }
    tokens_.push_back({TokenKind::identifier, std::string(word), line_});
    at_ = end;
  }

  // Looser than the grammar, but it takes the separators in, so that the quote in 1'000 does not
  // open a character literal. A signed exponent is split: 1e+5 gives "1e", "+" and "5".
  void number() {
    const std::size_t start = at_;
    while (at_ < source_.size() &&
           (is_identifier_char(source_[at_]) || source_[at_] == '.' || source_[at_] == '\'')) {
      ++at_;
    }
    tokens_.push_back({TokenKind::number, std::string(source_.substr(start, at_ - start)), line_});
  }

  void skip_suffix() {
    while (at_ < source_.size() && is_identifier_char(source_[at_])) {
      ++at_;
    }
  }

  // Resolves the escape after a backslash at `at_`, which ends up past it.
  void escape(std::string& value) {
    // The caller has made sure that a character is left to read.
    const char c = source_[at_++];
    switch (c) {
      case 'n':
        value += '\n';
        return;
      case 't':
        value += '\t';
        return;
      case 'r':
        value += '\r';
        return;
      case 'a':
        value += '\a';
        return;
      case 'b':
        value += '\b';
        return;
      case 'f':
        value += '\f';
        return;
      case 'v':
        value += '\v';
        return;
      case 'x': {
        // Takes as many hex digits as follow and keeps the low byte: \x41 gives 4, then 4 * 16 + 1
        // = 65, an 'A'.
        unsigned code = 0;
        while (at_ < source_.size() && std::isxdigit(static_cast<unsigned char>(source_[at_]))) {
          const char digit = source_[at_++];
          code = code * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(digit))
                                                       ? digit - '0'
                                                       : std::tolower(digit) - 'a' + 10);
        }
        value += static_cast<char>(code & 0xffU);
        return;
      }
      default:
        break;
    }
    if (c >= '0' && c <= '7') {
      unsigned code = static_cast<unsigned>(c - '0');
      // At most three octal digits, the first already taken: \1012 is \101, which is 65 or 'A',
      // followed by a plain '2'.
      for (int digits = 1;
           digits < 3 && at_ < source_.size() && source_[at_] >= '0' && source_[at_] <= '7';
           ++digits) {
        code = code * 8 + static_cast<unsigned>(source_[at_++] - '0');
      }
      value += static_cast<char>(code & 0xffU);
      return;
    }
    value += c;  // \" \' \\ \?
  }

  void string_literal() {
    const unsigned line = line_;
    ++at_;  // the opening quote
    std::string value;
    while (true) {
      if (at_ >= source_.size() || source_[at_] == '\n') {
        fail("unterminated string literal");
      }
      const char c = source_[at_++];
      if (c == '"') {
        break;
      }
      if (c == '\\') {
        if (at_ >= source_.size()) {
          fail("unterminated string literal");
        }
        escape(value);
      } else {
        value += c;
      }
    }
    // A suffix such as sv is dropped here, or it would come out as an identifier.
    skip_suffix();
    tokens_.push_back({TokenKind::string, std::move(value), line});
  }

  void raw_string_literal() {
    // Kept before advance_over moves the count on, so that a literal of several lines carries the
    // line it starts on.
    const unsigned line = line_;
    const std::size_t open = source_.find('(', at_);
    if (open == std::string_view::npos) {
      fail("raw string literal without its opening parenthesis");
    }
    // The delimiter is part of the end: for R"ab(x)ab" the search is for )ab", so a )" within the
    // text does not end it.
    const std::string closing = ")" + std::string(source_.substr(at_ + 1, open - at_ - 1)) + "\"";
    const std::size_t close = source_.find(closing, open + 1);
    if (close == std::string_view::npos) {
      fail("unterminated raw string literal");
    }
    std::string value(source_.substr(open + 1, close - open - 1));
    advance_over(close + closing.size());
    skip_suffix();
    tokens_.push_back({TokenKind::string, std::move(value), line});
  }

  void character_literal() {
    const std::size_t start = at_++;
    while (at_ < source_.size() && source_[at_] != '\'') {
      if (source_[at_] == '\n') {
        fail("unterminated character literal");
      }
      // An escape is stepped over as a pair, so the quote in '\'' does not end the literal. Unlike
      // a string, the token keeps its quotes and escapes as written.
      at_ += source_[at_] == '\\' ? std::size_t{2} : std::size_t{1};
    }
    ++at_;
    tokens_.push_back(
        {TokenKind::character, std::string(source_.substr(start, at_ - start)), line_});
  }

  std::string_view source_;
  std::size_t at_ = 0;
  unsigned line_ = 1;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Token> tokenize(std::string_view source) {
  return Lexer(source).run();
}

}  // namespace check_coverage_selftests
