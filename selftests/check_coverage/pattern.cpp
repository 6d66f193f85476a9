// How a check's format text and its fixed values make the pattern of its failure message.
#include "pattern.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace check_coverage_selftests {

namespace {

constexpr std::string_view condition_opening = "assertion failed: ";

// The index of the value that a mark ("{}", "{1}", "{:>4}") stands for, and whether the mark
// shows that value as it is; `next` counts the marks without an index.
struct MarkValue {
  std::size_t index;
  bool plain;
};

MarkValue mark_value(std::string_view mark, std::size_t& next) {
  const std::size_t colon = std::min(mark.find(':'), mark.size());
  const std::string_view index = mark.substr(0, colon);
  const bool plain = colon + 1 >= mark.size();
  if (index.empty()) {
    return {next++, plain};
  }
  std::size_t value = 0;
  for (const char c : index) {
    if (c < '0' || c > '9') {
      return {std::string_view::npos, false};  // a named mark: never filled
    }
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return {value, plain};
}

// The format text as a pattern: each mark filled where its value is fixed, a hole elsewhere.
Pattern fill_fixed(std::string_view text, std::span<const std::optional<std::string>> fixed) {
  Pattern pattern;
  std::size_t next_value = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if ((c == '{' || c == '}') && at + 1 < text.size() && text[at + 1] == c) {
      pattern.pieces.back() += c;
      ++at;
    } else if (c == '{') {
      const std::size_t close = text.find('}', at);
      if (close == std::string_view::npos) {
        throw std::runtime_error("a message with an unclosed mark: " + std::string(text));
      }
      const MarkValue mark = mark_value(text.substr(at + 1, close - at - 1), next_value);
      if (mark.plain && mark.index < fixed.size() && fixed[mark.index]) {
        pattern.pieces.back() += *fixed[mark.index];
      } else {
        pattern.pieces.emplace_back();
      }
      at = close;
    } else {
      pattern.pieces.back() += c;
    }
  }
  return pattern;
}

}  // namespace

bool Pattern::matches(std::string_view text) const {
  const std::string& first = pieces.front();
  if (pieces.size() == 1) {
    return text == first;
  }
  const std::string& last = pieces.back();
  if (text.size() < first.size() + last.size() || !text.starts_with(first) ||
      !text.ends_with(last)) {
    return false;
  }
  // With holes that take any text, the leftmost place of each inner piece is never worse than a
  // later one.
  std::string_view middle = text.substr(first.size(), text.size() - first.size() - last.size());
  for (std::size_t piece = 1; piece + 1 < pieces.size(); ++piece) {
    const std::size_t found = middle.find(pieces[piece]);
    if (found == std::string_view::npos) {
      return false;
    }
    middle.remove_prefix(found + pieces[piece].size());
  }
  return true;
}

std::string Pattern::shown() const {
  std::string text = pieces.front();
  for (std::size_t piece = 1; piece < pieces.size(); ++piece) {
    text += "{}";
    text += pieces[piece];
  }
  return text;
}

FailurePattern failure_pattern(harness::CheckForm form, std::string_view text,
                               std::span<const std::optional<std::string>> fixed) {
  const Pattern message = form == harness::CheckForm::condition ? Pattern{{std::string(text)}}
                                                                : fill_fixed(text, fixed);
  Pattern failure = message;
  switch (form) {
    case harness::CheckForm::condition:
      failure.pieces.front().insert(0, condition_opening);
      break;
    case harness::CheckForm::equality:
      failure.pieces.front().insert(0, harness::equality_opening);
      failure.pieces.back() += "\n  left: ";
      failure.pieces.emplace_back("\n right: ");
      failure.pieces.emplace_back();
      break;
    case harness::CheckForm::message:
      break;
  }
  const bool has_text = std::any_of(message.pieces.begin(), message.pieces.end(),
                                    [](const std::string& piece) { return !piece.empty(); });
  return {std::move(failure), has_text};
}

}  // namespace check_coverage_selftests
