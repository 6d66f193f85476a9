// The bounded display under bounds other than a failure message's: a head alone, cuts that fall
// inside a character, and text exactly at the limit.
#include "base/shown_text.hpp"

#include <string>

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

}  // namespace
}  // namespace base_selftests
