// Finding the live tests' bodies in the suite's tokens, the check calls in them, and how each
// check's failure message begins.
#include "suite_checks.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "cpp_tokens.hpp"

namespace check_coverage_selftests {

namespace {

using Tokens = std::vector<Token>;

constexpr std::string_view equality_prefix = "assertion `left == right` failed: ";
constexpr std::string_view condition_prefix = "assertion failed: ";

bool is(const Token& token, std::string_view text) {
  return token.kind == TokenKind::punctuation && token.text == text;
}
bool is_word(const Token& token, std::string_view text) {
  return token.kind == TokenKind::identifier && token.text == text;
}

// A range of token indices, [begin, end).
struct Span {
  std::size_t begin;
  std::size_t end;
};

// The index of the bracket that closes the one at `open`.
std::size_t closing(const Tokens& tokens, std::size_t open) {
  int depth = 0;
  for (std::size_t at = open; at < tokens.size(); ++at) {
    const Token& token = tokens[at];
    if (is(token, "(") || is(token, "[") || is(token, "{")) {
      ++depth;
    } else if (is(token, ")") || is(token, "]") || is(token, "}")) {
      if (--depth == 0) {
        return at;
      }
    }
  }
  throw std::runtime_error("unbalanced brackets from line " + std::to_string(tokens[open].line));
}

// The comma-separated parts between the brackets at `open` and `close`.
std::vector<Span> split_arguments(const Tokens& tokens, std::size_t open, std::size_t close) {
  std::vector<Span> parts;
  std::size_t start = open + 1;
  for (std::size_t at = open + 1; at < close; ++at) {
    const Token& token = tokens[at];
    if (is(token, "(") || is(token, "[") || is(token, "{")) {
      at = closing(tokens, at);
    } else if (is(token, ",")) {
      parts.push_back({start, at});
      start = at + 1;
    }
  }
  if (start < close) {
    parts.push_back({start, close});
  }
  return parts;
}

// The value of an argument made of string literals only (adjacent literals concatenated).
std::optional<std::string> literal(const Tokens& tokens, Span arg) {
  if (arg.begin == arg.end) {
    return std::nullopt;
  }
  std::string value;
  for (std::size_t at = arg.begin; at < arg.end; ++at) {
    if (tokens[at].kind != TokenKind::string) {
      return std::nullopt;
    }
    value += tokens[at].text;
  }
  return value;
}

struct Function {
  std::string name;
  std::vector<std::string> params;
  Span body;  // inside the braces
};

// The last identifier of a parameter before any default argument.
std::string parameter_name(const Tokens& tokens, Span param) {
  std::string name;
  for (std::size_t at = param.begin; at < param.end && !is(tokens[at], "="); ++at) {
    if (tokens[at].kind == TokenKind::identifier) {
      name = tokens[at].text;
    }
  }
  return name;
}

// The functions defined at namespace level. Other blocks there (classes, initializers) are
// skipped whole; namespaces are entered.
std::vector<Function> functions(const Tokens& tokens) {
  std::vector<Function> found;
  std::vector<std::size_t> open_parens;
  for (std::size_t at = 0; at < tokens.size(); ++at) {
    const Token& token = tokens[at];
    if (is_word(token, "namespace")) {
      std::size_t next = at + 1;
      while (next < tokens.size() &&
             (tokens[next].kind == TokenKind::identifier || is(tokens[next], ":"))) {
        ++next;
      }
      if (next < tokens.size() && is(tokens[next], "{")) {
        at = next;  // into the namespace; its closing brace is passed over like any other
      }
    } else if (is(token, "(")) {
      open_parens.push_back(at);
    } else if (is(token, ")") && !open_parens.empty()) {
      const std::size_t open = open_parens.back();
      open_parens.pop_back();
      std::size_t next = at + 1;
      while (next < tokens.size() &&
             (is_word(tokens[next], "const") || is_word(tokens[next], "noexcept") ||
              is_word(tokens[next], "override") || is_word(tokens[next], "final"))) {
        ++next;
      }
      if (next < tokens.size() && is(tokens[next], "{") && open > 0 &&
          tokens[open - 1].kind == TokenKind::identifier) {
        const std::size_t end = closing(tokens, next);
        Function function{tokens[open - 1].text, {}, {next + 1, end}};
        for (const Span param : split_arguments(tokens, open, at)) {
          function.params.push_back(parameter_name(tokens, param));
        }
        found.push_back(std::move(function));
        at = end;
      }
    } else if (is(token, "{")) {
      at = closing(tokens, at);
    }
  }
  return found;
}

enum class CheckKind { check, check_eq, check_condition };

std::optional<CheckKind> check_kind(std::string_view name) {
  if (name == "check") {
    return CheckKind::check;
  }
  if (name == "check_eq") {
    return CheckKind::check_eq;
  }
  if (name == "check_condition") {
    return CheckKind::check_condition;
  }
  return std::nullopt;
}

// A call in a function body: the callee's name, its line and its arguments.
struct Call {
  std::string name;
  unsigned line;
  std::vector<Span> args;
};

std::vector<Call> calls_in(const Tokens& tokens, Span body) {
  std::vector<Call> calls;
  for (std::size_t at = body.begin; at + 1 < body.end; ++at) {
    const bool member = at > 0 && (is(tokens[at - 1], ".") || is(tokens[at - 1], ">"));
    if (tokens[at].kind == TokenKind::identifier && is(tokens[at + 1], "(") && !member) {
      const std::size_t close = closing(tokens, at + 1);
      calls.push_back({tokens[at].text, tokens[at].line, split_arguments(tokens, at + 1, close)});
    }
  }
  return calls;
}

// The message of a direct check call and the spans of its format arguments.
struct Message {
  CheckKind kind;
  std::string text;
  std::vector<Span> format_args;
};

Message message_of(const Tokens& tokens, const Call& call, CheckKind kind) {
  const std::size_t message_at = kind == CheckKind::check_eq ? 2 : 1;
  if (call.args.size() <= message_at) {
    throw std::runtime_error(call.name + " at line " + std::to_string(call.line) +
                             " has no message");
  }
  std::optional<std::string> text = literal(tokens, call.args[message_at]);
  if (!text) {
    throw std::runtime_error(call.name + " at line " + std::to_string(call.line) +
                             " has a message that is no string literal");
  }
  return {kind, std::move(*text),
          std::vector<Span>(call.args.begin() + static_cast<std::ptrdiff_t>(message_at) + 1,
                            call.args.end())};
}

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

// The message as a pattern: each mark filled where a string literal gives its value, a hole
// where the value is known only at run time; "{{" and "}}" stand for braces.
Pattern fill_known(std::string_view message,
                   const std::vector<std::optional<std::string>>& values) {
  Pattern pattern;
  std::size_t next_value = 0;
  for (std::size_t at = 0; at < message.size(); ++at) {
    const char c = message[at];
    if ((c == '{' || c == '}') && at + 1 < message.size() && message[at + 1] == c) {
      pattern.pieces.back() += c;
      ++at;
    } else if (c == '{') {
      const std::size_t close = message.find('}', at);
      if (close == std::string_view::npos) {
        throw std::runtime_error("a message with an unclosed mark: " + std::string(message));
      }
      const MarkValue mark = mark_value(message.substr(at + 1, close - at - 1), next_value);
      if (mark.plain && mark.index < values.size() && values[mark.index]) {
        pattern.pieces.back() += *values[mark.index];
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

void append_text(Pattern& pattern, std::string_view text) {
  pattern.pieces.back() += text;
}
void append_hole(Pattern& pattern) {
  pattern.pieces.emplace_back();
}

SuiteCheck check_of(std::string test, unsigned line, const Message& message,
                    const std::vector<std::optional<std::string>>& values) {
  const Pattern filled = message.kind == CheckKind::check_condition
                             ? Pattern{{message.text}}
                             : fill_known(message.text, values);
  const bool has_text = std::any_of(filled.pieces.begin(), filled.pieces.end(),
                                    [](const std::string& piece) { return !piece.empty(); });
  Pattern failure;
  switch (message.kind) {
    case CheckKind::check_condition:
      append_text(failure, condition_prefix);
      break;
    case CheckKind::check_eq:
      append_text(failure, equality_prefix);
      break;
    case CheckKind::check:
      break;
  }
  append_text(failure, filled.pieces.front());
  for (std::size_t piece = 1; piece < filled.pieces.size(); ++piece) {
    append_hole(failure);
    append_text(failure, filled.pieces[piece]);
  }
  if (message.kind == CheckKind::check_eq) {
    append_text(failure, "\n  left: ");
    append_hole(failure);
    append_text(failure, "\n right: ");
    append_hole(failure);
  }
  return {std::move(test), line, std::move(failure), has_text};
}

// A function of the source that makes a check on behalf of its callers.
struct Helper {
  std::vector<std::string> params;
  Message message;
};

std::map<std::string, Helper, std::less<>> helpers(const Tokens& tokens,
                                                   const std::vector<Function>& all) {
  std::map<std::string, Helper, std::less<>> found;
  for (const Function& function : all) {
    for (const Call& call : calls_in(tokens, function.body)) {
      if (const std::optional<CheckKind> kind = check_kind(call.name)) {
        found.emplace(function.name, Helper{function.params, message_of(tokens, call, *kind)});
        break;
      }
    }
  }
  return found;
}

// The names that the registry gives as live("name", budget).
std::vector<std::string> live_names(const Tokens& tokens) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 3 < tokens.size(); ++at) {
    if (is_word(tokens[at], "live") && is(tokens[at + 1], "(") &&
        tokens[at + 2].kind == TokenKind::string &&
        (is(tokens[at + 3], ")") || is(tokens[at + 3], ","))) {
      names.push_back(tokens[at + 2].text);
    }
  }
  return names;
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

std::vector<SuiteCheck> live_test_checks(std::string_view source) {
  const Tokens tokens = tokenize(source);
  const std::vector<Function> all = functions(tokens);
  const std::vector<std::string> tests = live_names(tokens);
  std::map<std::string, Helper, std::less<>> check_helpers = helpers(tokens, all);
  for (const std::string& test : tests) {
    check_helpers.erase(test);
  }

  std::vector<SuiteCheck> checks;
  for (const Function& function : all) {
    if (std::find(tests.begin(), tests.end(), function.name) == tests.end()) {
      continue;
    }
    for (const Call& call : calls_in(tokens, function.body)) {
      std::vector<std::optional<std::string>> values;
      if (const std::optional<CheckKind> kind = check_kind(call.name)) {
        const Message message = message_of(tokens, call, *kind);
        for (const Span arg : message.format_args) {
          values.push_back(literal(tokens, arg));
        }
        checks.push_back(check_of(function.name, call.line, message, values));
      } else if (const auto helper = check_helpers.find(call.name); helper != check_helpers.end()) {
        // A format argument that is one of the helper's parameters takes the call's argument.
        const std::vector<std::string>& params = helper->second.params;
        for (const Span arg : helper->second.message.format_args) {
          const auto param = arg.end == arg.begin + 1
                                 ? std::find(params.begin(), params.end(), tokens[arg.begin].text)
                                 : params.end();
          const auto index = static_cast<std::size_t>(param - params.begin());
          values.push_back(param != params.end() && index < call.args.size()
                               ? literal(tokens, call.args[index])
                               : literal(tokens, arg));
        }
        checks.push_back(check_of(function.name, call.line, helper->second.message, values));
      }
    }
  }
  for (const std::string& test : tests) {
    if (std::none_of(all.begin(), all.end(),
                     [&test](const Function& function) { return function.name == test; })) {
      throw std::runtime_error("the live test " + test + " has no definition");
    }
  }
  return checks;
}

}  // namespace check_coverage_selftests
