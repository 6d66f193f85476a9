// The bounded display of long values in failure messages, and the checks that use it.
#include "harness/shown.hpp"

#include <gtest/gtest.h>

#include <string>

#include "harness/check.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

using harness::shown;
using harness::shown_part;
using harness::shown_whole_limit;

std::string note(std::size_t not_shown) {
  return "\n[\xe2\x80\xa6 " + std::to_string(not_shown) + " bytes not shown \xe2\x80\xa6]\n";
}

TEST(Shown, ValuesUpToTheLimitAreShownWhole) {
  for (const std::size_t size : {std::size_t{0}, shown_whole_limit - 1, shown_whole_limit}) {
    const std::string text(size, 'a');
    EXPECT_EQ(shown(text), text) << size;
  }
}

TEST(Shown, LongerValuesShowTheirHeadANoteAndTheirTail) {
  const std::string head(shown_part, 'h');
  const std::string tail(shown_part, 't');
  EXPECT_EQ(shown(head + "m" + tail), head + note(1) + tail);
  const std::string middle(std::size_t{10} << 20, 'm');
  EXPECT_EQ(shown(head + middle + tail), head + note(middle.size()) + tail);
}

TEST(Shown, CutsOnlyAtCharacterBoundaries) {
  // A two-byte "é" straddles the head's end, a three-byte "€" the tail's start: each is left
  // out whole rather than split.
  const std::string e_acute = "\xc3\xa9";
  const std::string euro = "\xe2\x82\xac";
  const std::string head(shown_part - 1, 'h');
  const std::string tail(shown_part - 1, 't');
  const std::string text = head + e_acute + std::string(100, 'm') + euro + tail;
  EXPECT_EQ(shown(text), head + note(2 + 100 + 3) + tail);
  // Text made only of three-byte characters keeps whole characters at both ends.
  std::string wide;
  for (std::size_t i = 0; i < shown_whole_limit; ++i) {
    wide += euro;
  }
  const std::size_t kept = shown_part / 3 * 3;
  EXPECT_EQ(shown(wide),
            wide.substr(0, kept) + note(wide.size() - 2 * kept) + wide.substr(wide.size() - kept));
}

TEST(Shown, PiecesAddUpToTheSameDisplayAsOneText) {
  std::string text;
  harness::ShownText pieces;
  for (int i = 0; i < 50000; ++i) {
    const std::string piece = std::to_string(i) + (i % 7 == 0 ? "\xe2\x82\xac" : " ");
    text += piece;
    pieces.append(piece);
  }
  EXPECT_EQ(pieces.size(), text.size());
  EXPECT_EQ(pieces.str(), shown(text));
}

// A value that renders itself in pieces, as the suite's captured streams do.
struct Repeated {
  std::string piece;
  std::size_t times = 0;
  void render(harness::ShownText& text) const {
    for (std::size_t i = 0; i < times; ++i) {
      text.append(piece);
    }
  }
};

TEST(Shown, ChecksShowEachTextValueBoundedAndOtherValuesUnchanged) {
  const std::string big = failure_of([] {
    const std::string out(shown_whole_limit + 1, 'o');
    FDI_CHECK(false, "got {} and {} and {}", out, (Repeated{"r", 100000}), 42);
  });
  EXPECT_EQ(big, "got " + std::string(shown_part, 'o') + note(1) + std::string(shown_part, 'o') +
                     " and " + std::string(shown_part, 'r') + note(100000 - 2 * shown_part) +
                     std::string(shown_part, 'r') + " and 42");
  const std::string equality =
      failure_of([] { FDI_CHECK_EQ(1, 2, "code {}", std::string(shown_whole_limit + 2, 'c')); });
  EXPECT_EQ(equality, "assertion `left == right` failed: code " + std::string(shown_part, 'c') +
                          note(2) + std::string(shown_part, 'c') + "\n  left: 1\n right: 2");
}

}  // namespace
}  // namespace harness_selftests
