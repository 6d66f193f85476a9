// Splitting a command line into options and free words.
#include "option_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

#include "base/utf8.hpp"

namespace harness::detail {

namespace {

std::string name_of(const OptionDecl& decl) {
  return decl.long_name.empty() ? std::string(1, decl.letter) : std::string(decl.long_name);
}

/// The letter at `at` with the UTF-8 continuation bytes after it, so that an unknown letter is
/// named whole.
std::string_view letter_at(std::string_view word, std::size_t at) {
  std::size_t end = at + 1;
  while (end < word.size() && base::is_utf8_continuation(word[end])) {
    ++end;
  }
  return word.substr(at, end - at);
}

class WordParser {
 public:
  WordParser(std::span<const OptionDecl> decls, std::span<const char* const> words)
      : decls_(decls), words_(words) {
    parsed_.values.resize(decls.size());
  }

  std::variant<ParsedWords, std::string> parse() {
    while (next_ < words_.size()) {
      const std::string_view word = words_[next_++];
      if (word == "--") {
        const std::span<const char* const> rest = words_.subspan(next_);
        parsed_.free.insert(parsed_.free.end(), rest.begin(), rest.end());
        break;
      }
      std::optional<std::string> error;
      if (word.size() < 2 || word.front() != '-') {
        parsed_.free.emplace_back(word);
      } else if (word[1] == '-') {
        error = take_long(word.substr(2));
      } else {
        error = take_letters(word);
      }
      if (error) {
        return *std::move(error);
      }
    }
    for (std::size_t i = 0; i < decls_.size(); ++i) {
      if (!decls_[i].repeatable && parsed_.values[i].size() > 1) {
        return fmt::format("Option '{}' given more than once", name_of(decls_[i]));
      }
    }
    return std::move(parsed_);
  }

 private:
  /// "name" or "name=value", from a word after its "--". A name of one byte is a letter, so
  /// that "--q" is -q and "--Z=V" is -ZV; long names are longer.
  std::optional<std::string> take_long(std::string_view body) {
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const auto decl = std::find_if(decls_.begin(), decls_.end(), [&](const OptionDecl& s) {
      return name.size() == 1 ? s.letter != '\0' && s.letter == name.front()
                              : !s.long_name.empty() && s.long_name == name;
    });
    if (decl == decls_.end()) {
      return fmt::format("Unrecognized option: '{}'", name);
    }
    std::optional<std::string> attached;
    if (equals != std::string_view::npos) {
      attached = body.substr(equals + 1);
    }
    return take(decl, name, std::move(attached));
  }

  /// "-abc": flags up to a letter that takes a value, which takes the rest of the word.
  std::optional<std::string> take_letters(std::string_view word) {
    for (std::size_t at = 1; at < word.size(); ++at) {
      const auto decl = std::find_if(decls_.begin(), decls_.end(), [&](const OptionDecl& s) {
        return s.letter != '\0' && s.letter == word[at];
      });
      if (decl == decls_.end()) {
        return fmt::format("Unrecognized option: '{}'", letter_at(word, at));
      }
      if (decl->takes != OptionTakes::nothing) {
        std::optional<std::string> rest;
        if (at + 1 < word.size()) {
          rest = word.substr(at + 1);
        }
        return take(decl, word.substr(at, 1), std::move(rest));
      }
      parsed_.values[index(decl)].emplace_back();
    }
    return std::nullopt;
  }

  /// The option `decl`, given as `typed` (its long name or its letter), which errors name.
  std::optional<std::string> take(std::span<const OptionDecl>::iterator decl,
                                  std::string_view typed, std::optional<std::string> attached) {
    OptionValues& values = parsed_.values[index(decl)];
    switch (decl->takes) {
      case OptionTakes::nothing:
        if (attached) {
          return fmt::format("Option '{}' does not take an argument", typed);
        }
        break;
      case OptionTakes::value:
        // As in getopts, the next word is the value whatever it looks like.
        if (!attached) {
          if (next_ == words_.size()) {
            return fmt::format("Argument to option '{}' missing", typed);
          }
          attached = words_[next_++];
        }
        break;
      case OptionTakes::optional_value:
        break;
    }
    values.push_back(std::move(attached));
    return std::nullopt;
  }

  std::size_t index(std::span<const OptionDecl>::iterator decl) const {
    return static_cast<std::size_t>(decl - decls_.begin());
  }

  std::span<const OptionDecl> decls_;
  std::span<const char* const> words_;
  std::size_t next_ = 0;
  ParsedWords parsed_;
};

}  // namespace

std::variant<ParsedWords, std::string> parse_words(std::span<const OptionDecl> decls,
                                                   std::span<const char* const> words) {
  return WordParser(decls, words).parse();
}

}  // namespace harness::detail
