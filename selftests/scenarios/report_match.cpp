// A small backtracking matcher for expected report texts: literal bytes and three placeholders.
#include "report_match.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace scenarios_selftests {

namespace {

// Tests whether a report contains an expected text in which {agent}, {home}, {any} and {skip}
// stand for variable parts, and finds how far the best attempt got. split_pattern cuts the
// expected text into pieces, and Matcher tries them in order from one position of the report, each
// piece asking matches_at about the rest. When the rest fails, {any}, {skip} and {home} try a
// later end. Matcher notes its furthest point on the way, which closest_match returns and
// describe_difference prints. Pieces and matcher only refer to the texts and the vector, which
// must outlive them.
enum class PieceKind { literal, agent, home, any, skip };

struct Piece {
  PieceKind kind;
  std::string_view text;  // for a literal
  std::size_t at;         // where the piece starts in the expected text
};

// Scans left to right, gathering bytes into a literal until a placeholder begins: "a {any}b" gives
// the literal "a " at 0, {any} at 2 and the literal "b" at 7. Adjacent placeholders get no empty
// literal between them, unknown names in braces stay literal, and an empty text gives no pieces.
std::vector<Piece> split_pattern(std::string_view expected) {
  static constexpr std::pair<std::string_view, PieceKind> placeholders[] = {
      {"{agent}", PieceKind::agent},
      {"{home}", PieceKind::home},
      {"{any}", PieceKind::any},
      {"{skip}", PieceKind::skip}};
  std::vector<Piece> pieces;
  std::size_t literal_start = 0;
  for (std::size_t at = 0; at < expected.size();) {
    bool placeholder = false;
    for (const auto& [name, kind] : placeholders) {
      if (expected.substr(at).starts_with(name)) {
        if (at > literal_start) {
          pieces.push_back({PieceKind::literal, expected.substr(literal_start, at - literal_start),
                            literal_start});
        }
        pieces.push_back({kind, {}, at});
        at += name.size();
        literal_start = at;
        placeholder = true;
        break;
      }
    }
    if (!placeholder) {
      ++at;
    }
  }
  if (literal_start < expected.size()) {
    pieces.push_back({PieceKind::literal, expected.substr(literal_start), literal_start});
  }
  return pieces;
}

bool is_lower_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
// A character of a home's label, the part of its test's name that the home's name carries.
bool is_label_char(char c) {
  return is_lower_alnum(c) || c == '_';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alnum(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The end of a run of characters that satisfy `accept`, from `at`; `at` itself when the run is
// empty.
template <class Accept>
std::size_t run_end(std::string_view text, std::size_t at, Accept accept) {
  while (at < text.size() && accept(text[at])) {
    ++at;
  }
  return at;
}

class Matcher {
 public:
  Matcher(std::string_view text, const std::vector<Piece>& pieces) : text_(text), pieces_(pieces) {}

  /// The furthest that any call of matches_at got in the expected text.
  const Closest& closest() const { return closest_; }

  // True when the pieces from index `piece` on match from exactly `at`; report text may follow the
  // match. `at` must not exceed the report's size, or substr throws.
  bool matches_at(std::size_t at, std::size_t piece) const {
    if (piece == pieces_.size()) {
      return true;
    }
    switch (pieces_[piece].kind) {
      case PieceKind::literal: {
        const std::string_view literal = pieces_[piece].text;
        // Clipped at the report's end, so `rest` is never longer than the literal and
        // std::mismatch cannot read past either.
        const std::string_view rest = text_.substr(at, literal.size());
        const auto same = static_cast<std::size_t>(
            std::mismatch(rest.begin(), rest.end(), literal.begin()).first - rest.begin());
        // Noted before the result is known, so a partial match counts: "exit 101" against "exit
        // 1\n" gets 6 bytes in.
        reached(pieces_[piece].at + same, at + same);
        return same == literal.size() && matches_at(at + literal.size(), piece + 1);
      }
      case PieceKind::agent:
        reached(pieces_[piece].at, at);
        return matches_agent(at, piece);
      case PieceKind::home:
        reached(pieces_[piece].at, at);
        return matches_home(at, piece);
      case PieceKind::any:
        // Shortest end first. The rest is tried at a newline before the loop stops there, so {any}
        // may be empty or run up to a newline but never across it.
        for (std::size_t end = at; end <= text_.size(); ++end) {
          if (matches_at(end, piece + 1)) {
            return true;
          }
          if (end == text_.size() || text_[end] == '\n') {
            break;
          }
        }
        return false;
      case PieceKind::skip:
        // Like {any}, but newlines do not stop it; it may reach the end of the report.
        for (std::size_t end = at; end <= text_.size(); ++end) {
          if (matches_at(end, piece + 1)) {
            return true;
          }
        }
        return false;
    }
    return false;
  }

 private:
  void reached(std::size_t expected_at, std::size_t report_at) const {
    // On a tie the earlier attempt stays, so the first place in the report that got this far is
    // the one reported.
    if (expected_at > closest_.expected_at) {
      closest_ = {expected_at, report_at};
    }
  }

  // <prefix of lower-case letters and digits>-<digits>-<digits>
  bool matches_agent(std::size_t at, std::size_t piece) const {
    std::size_t end = run_end(text_, at, is_lower_alnum);
    // For "ctxd-12-345" the prefix ends at 4, the first digits at 7 and the second at 11. Runs are
    // taken whole and never shortened, so a digit right after {agent} in the expected text cannot
    // match.
    for (int group = 0; group < 2; ++group) {
      if (end == at || end >= text_.size() || text_[end] != '-') {
        return false;
      }
      at = end + 1;
      end = run_end(text_, at, is_digit);
    }
    return end > at && matches_at(end, piece + 1);
  }

  // Past the owner record "<pid>-<start time>-" of a home's name at `at`, or `at` without one.
  std::size_t owner_record_end(std::size_t at) const {
    const std::size_t pid_end = run_end(text_, at, is_digit);
    // Digits without a dash after them may belong to the six-character suffix itself, as in
    // "123456", so nothing is skipped.
    if (pid_end == at || pid_end >= text_.size() || text_[pid_end] != '-') {
      return at;
    }
    const std::size_t start_end = run_end(text_, pid_end + 1, is_digit);
    if (start_end == pid_end + 1 || start_end >= text_.size() || text_[start_end] != '-') {
      return at;
    }
    return start_end + 1;
  }

  // Past "<label>-" at `at`, the test's name that a home's name carries, or `at` without one.
  std::size_t label_end(std::size_t at) const {
    const std::size_t end = run_end(text_, at, is_label_char);
    return end > at && end < text_.size() && text_[end] == '-' ? end + 1 : at;
  }

  // An absolute path without blanks or quotes whose last component is a test home's directory:
  // "file_drop_integration-", the owner record, the test's label, then the six letters or digits
  // of mkdtemp.
  bool matches_home(std::size_t at, std::size_t piece) const {
    static constexpr std::string_view home_dir = "/file_drop_integration-";
    if (at >= text_.size() || text_[at] != '/') {
      return false;
    }
    for (std::size_t slash = at; slash < text_.size(); ++slash) {
      const char c = text_[slash];
      if (std::isspace(static_cast<unsigned char>(c)) != 0 || c == '"') {
        return false;
      }
      if (!text_.substr(slash).starts_with(home_dir)) {
        continue;
      }
      // A label follows an owner record only: without one, "<pid>-" is not read as a label.
      const std::size_t owner_at = slash + home_dir.size();
      const std::size_t owner_end = owner_record_end(owner_at);
      const std::size_t suffix = owner_end == owner_at ? owner_at : label_end(owner_end);
      if (run_end(text_, suffix, is_alnum) >= suffix + 6 && matches_at(suffix + 6, piece + 1)) {
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  const std::vector<Piece>& pieces_;
  mutable Closest closest_;
};

// Up to `size` bytes of `text` from `at`, quoted, with "…" after them where the text goes on.
std::string quoted_from(std::string_view text, std::size_t at, std::size_t size) {
  return fmt::format("{:?}{}", text.substr(at, size), at + size < text.size() ? "…" : "");
}

}  // namespace

bool report_contains(std::string_view report, std::string_view expected) {
  const std::vector<Piece> pieces = split_pattern(expected);
  const Matcher matcher(report, pieces);
  if (pieces.empty()) {
    return true;
  }
  if (pieces.front().kind == PieceKind::literal) {
    // Only places where the whole first literal occurs can match; stepping by one byte also finds
    // overlapping occurrences.
    for (std::size_t at = report.find(pieces.front().text); at != std::string_view::npos;
         at = report.find(pieces.front().text, at + 1)) {
      if (matcher.matches_at(at, 0)) {
        return true;
      }
    }
    return false;
  }
  // The report's end is a valid start too, so a lone {any} matches an empty report.
  for (std::size_t at = 0; at <= report.size(); ++at) {
    if (matcher.matches_at(at, 0)) {
      return true;
    }
  }
  return false;
}

// Tries every start, without the search for the first literal that report_contains uses, so that
// partly matching literals are noted too. On a match it gives the expected text's full size and
// the position where the match starts, not where it ends.
Closest closest_match(std::string_view report, std::string_view expected) {
  const std::vector<Piece> pieces = split_pattern(expected);
  const Matcher matcher(report, pieces);
  for (std::size_t at = 0; at <= report.size(); ++at) {
    if (matcher.matches_at(at, 0)) {
      return {expected.size(), at};
    }
  }
  return matcher.closest();
}

std::string describe_difference(std::string_view report, std::string_view expected) {
  constexpr std::size_t context = 60;
  const Closest closest = closest_match(report, expected);
  // At expected byte 100 this shows bytes 40 to 99 after a "…"; at byte 25 it shows all 25 without
  // one.
  const std::size_t before = std::min(closest.expected_at, context);
  return fmt::format(
      "first difference at byte {} of the expected text, byte {} of the report\n"
      "  expected up to there: {}{}\n"
      "  expected from there:  {}\n"
      "  report from there:    {}\n",
      closest.expected_at, closest.report_at, before < closest.expected_at ? "…" : "",
      fmt::format("{:?}", expected.substr(closest.expected_at - before, before)),
      quoted_from(expected, closest.expected_at, context),
      quoted_from(report, closest.report_at, context));
}

}  // namespace scenarios_selftests
