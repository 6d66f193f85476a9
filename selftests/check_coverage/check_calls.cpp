// Scanning C++ source for check calls: comments and string and character literals (raw ones
// included) are passed over, brackets are not interpreted beyond finding a call's end.
#include "check_calls.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <utility>

namespace check_coverage_selftests {

namespace {

bool is_identifier_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool is_check_name(std::string_view word) {
  return word == "FDI_CHECK" || word == "FDI_CHECK_EQ" || word == "FDI_CHECK_CONDITION";
}

class Scan {
 public:
  explicit Scan(std::string_view source) : source_(source) {}

  std::vector<CheckCall> run() {
    std::vector<CheckCall> calls;
    // Calls are found while the scan is inside another call's arguments too.
    std::vector<std::pair<unsigned, int>> open_calls;  // first line, depth of its "("
    int depth = 0;
    while (at_ < source_.size()) {
      const char c = source_[at_];
      if (skip_comment_or_literal()) {
        continue;
      }
      if (is_identifier_char(c)) {
        const std::size_t start = at_;
        while (at_ < source_.size() && is_identifier_char(source_[at_])) {
          ++at_;
        }
        const std::string_view word = source_.substr(start, at_ - start);
        if (at_ < source_.size() && source_[at_] == '"' &&
            (word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
          --at_;  // back to the R, where the raw literal is passed over
        } else if (is_check_name(word) && !is_member(start) && next_is_open_paren()) {
          open_calls.emplace_back(line_, depth + 1);
        }
        continue;
      }
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (!open_calls.empty() && open_calls.back().second == depth) {
          calls.push_back({open_calls.back().first, line_});
          open_calls.pop_back();
        }
        --depth;
      } else if (c == '\n') {
        ++line_;
      }
      ++at_;
    }
    if (!open_calls.empty()) {
      fail("a check call without its closing parenthesis", open_calls.back().first);
    }
    // An inner call closes first; the list goes by where each call begins.
    std::stable_sort(calls.begin(), calls.end(), [](const CheckCall& a, const CheckCall& b) {
      return a.first_line < b.first_line;
    });
    return calls;
  }

 private:
  [[noreturn]] static void fail(std::string_view what, unsigned line) {
    throw std::runtime_error(std::string(what) + " from line " + std::to_string(line));
  }

  // Whether the name at `start` follows "." or "->", blanks between.
  bool is_member(std::size_t start) const {
    std::size_t before = start;
    while (before > 0 && std::isspace(static_cast<unsigned char>(source_[before - 1])) != 0) {
      --before;
    }
    return before > 0 && (source_[before - 1] == '.' ||
                          (source_[before - 1] == '>' && before > 1 && source_[before - 2] == '-'));
  }

  bool next_is_open_paren() const {
    std::size_t after = at_;
    while (after < source_.size() &&
           std::isspace(static_cast<unsigned char>(source_[after])) != 0) {
      ++after;
    }
    return after < source_.size() && source_[after] == '(';
  }

  // Moves to `end`, counting the lines passed.
  void advance_to(std::size_t end) {
    for (; at_ < end; ++at_) {
      if (source_[at_] == '\n') {
        ++line_;
      }
    }
  }

  // Passes over a comment or literal that starts at `at_`; false when none does.
  bool skip_comment_or_literal() {
    const std::string_view rest = source_.substr(at_);
    const unsigned line = line_;
    if (rest.starts_with("//")) {
      advance_to(std::min(source_.find('\n', at_), source_.size()));
    } else if (rest.starts_with("/*")) {
      const std::size_t end = source_.find("*/", at_ + 2);
      if (end == std::string_view::npos) {
        fail("an unterminated comment", line);
      }
      advance_to(end + 2);
    } else if (rest.starts_with("R\"") &&
               (at_ == 0 || !is_identifier_char(source_[at_ - 1]) || is_raw_prefix_end())) {
      const std::size_t open = source_.find('(', at_);
      const std::size_t line_end = source_.find('\n', at_);
      if (open == std::string_view::npos || open > line_end) {
        fail("a raw string literal without its opening parenthesis", line);
      }
      const std::string closing = ")" + std::string(source_.substr(at_ + 2, open - at_ - 2)) + "\"";
      const std::size_t close = source_.find(closing, open + 1);
      if (close == std::string_view::npos) {
        fail("an unterminated raw string literal", line);
      }
      advance_to(close + closing.size());
    } else if (rest.starts_with("\"") ||
               (rest.starts_with("'") && (at_ == 0 || !is_identifier_char(source_[at_ - 1])))) {
      // A quote after a digit or letter is a digit separator, not a character literal.
      const char quote = source_[at_];
      std::size_t end = at_ + 1;
      while (end < source_.size() && source_[end] != quote && source_[end] != '\n') {
        end += source_[end] == '\\' ? std::size_t{2} : std::size_t{1};
      }
      if (end >= source_.size() || source_[end] != quote) {
        fail("an unterminated literal", line);
      }
      advance_to(end + 1);
    } else {
      return false;
    }
    return true;
  }

  // Whether the "R" at `at_` ends an encoding prefix (u8R, uR, UR, LR) of a raw literal.
  bool is_raw_prefix_end() const {
    const std::string_view before = source_.substr(0, at_);
    for (const std::string_view prefix : {"u8", "u", "U", "L"}) {
      if (before.ends_with(prefix) &&
          (before.size() == prefix.size() ||
           !is_identifier_char(before[before.size() - prefix.size() - 1]))) {
        return true;
      }
    }
    return false;
  }

  std::string_view source_;
  std::size_t at_ = 0;
  unsigned line_ = 1;
};

}  // namespace

std::vector<CheckCall> check_calls(std::string_view source) {
  return Scan(source).run();
}

void PrintTo(const CheckCall& call, std::ostream* out) {
  *out << "lines " << call.first_line << "-" << call.last_line;
}

}  // namespace check_coverage_selftests
