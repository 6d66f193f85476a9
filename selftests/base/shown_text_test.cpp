// The bounded display under bounds other than a failure message's: a head alone, cuts that fall
// inside a character, and text exactly at the limit.
#include "base/shown_text.hpp"

#include <string>
#include <string_view>

#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace base_selftests {
namespace {

TEST(ShownText, KeepsTheHeadAndTailItsBoundsAskForAndCountsTheRest) {
  struct Case {
    const char* what;
    base::ShownBounds bounds;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"at the limit, whole", {8, 4, 4}, "abcdefgh", "abcdefgh"},
      {"a head alone", {8, 8, 0}, "abcdefghij", "abcdefgh [\u2026 2 bytes not shown \u2026]"},
      // "é" is two bytes: a cut between them moves back before it at the head and on past it at
      // the tail, and the count takes in both halves.
      {"cuts inside characters",
       {6, 3, 3},
       "ab\xc3\xa9xy\xc3\xa9wq",
       "ab [\u2026 6 bytes not shown \u2026]wq"},
  };
  for (const Case& c : cases) {
    base::ShownText shown(c.bounds);
    for (const char byte : c.text) {
      shown.append(std::string_view(&byte, 1));
    }
    EXPECT_EQ(shown.str(" ", ""), c.shown) << c.what;
    EXPECT_EQ(shown.size(), c.text.size()) << c.what;
  }
}

// The display of every decoded piece, none skipped: what append_lossy must show.
std::string shown_decoding_all(base::ShownBounds bounds, std::string_view bytes) {
  base::ShownText shown(bounds);
  base::LossyPieces pieces(bytes);
  for (std::string_view piece = pieces.next(); !piece.empty(); piece = pieces.next()) {
    shown.append(piece, pieces.source_size());
  }
  return shown.str(" ", " ");
}

// append_lossy decodes only the head and the last bytes whose text fills the tail; it must show
// what decoding everything shows, wherever the cut falls in a sequence.
TEST(ShownText, LossyDisplayOfLongBytesShowsWhatDecodingAllShows) {
  // The head fills in one piece; the invalid byte ends the next one, so what follows may be
  // skipped.
  const std::string lead = std::string(20, 'h') + "\xff" + std::string(40, 'm');
  const std::string continuations(100, '\x80');
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"plain text", lead + "the tail end"},
      {"invalid bytes throughout", std::string(5000, '\xff')},
      {"two-byte characters where the tail is cut", lead + "y\xc3\xa9\xc3\xa9\xc3\xa9yyyyyy"},
      {"a lead and continuations to the end: one character", lead + "\xc0" + continuations},
      {"a long invalid sequence before a short tail", lead + "\xe2" + continuations + "ok"},
      {"characters after a long invalid sequence",
       lead + "\xf0" + continuations + "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac end"},
      {"one byte past the limit", std::string(17, 'b')},
  };
  for (const base::ShownBounds bounds :
       {base::ShownBounds{16, 8, 8}, base::ShownBounds{16, 16, 0}}) {
    for (const Case& c : cases) {
      base::ShownText shown(bounds);
      base::append_lossy(shown, c.bytes);
      EXPECT_EQ(shown.str(" ", " "), shown_decoding_all(bounds, c.bytes))
          << c.what << ", tail " << bounds.tail;
    }
  }
}

}  // namespace
}  // namespace base_selftests
