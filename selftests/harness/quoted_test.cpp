// Quoted renderings made in pieces give debug()'s text, bounded as messages show it.
#include "harness/quoted.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/debug.hpp"

namespace harness_selftests {
namespace {

using harness::debug;
using harness::debug_view;
using harness::shown;

// Compares two routes to the same quoted text: shown(debug_view(x)), which quotes in pieces, and
// debug(x), which builds the whole string and serves as the reference. Short inputs are checked
// against the plain debug() text, while the long one has to go through shown() on both sides.
TEST(Quoted, RendersAsDebugDoes) {
  // The length 13 keeps the string with the embedded NUL whole; built from the bare literal it
  // would end after "nul".
  const std::string texts[] = {"",
                               "plain",
                               "a \"quoted\" back\\slash",
                               "line\nend\ttab\rcr",
                               std::string("nul\0esc\x1b del\x7f", 13),
                               "\xc3\xa9 \xe2\x9c\x93 \xef\xbf\xbd \xf0\x9f\x98\x80"};
  for (const std::string& text : texts) {
    EXPECT_EQ(shown(debug_view(text)), debug(text));
  }
  const std::vector<std::string> lists[] = {{}, {"a"}, {"a\"b", "c\nd", ""}};
  for (const std::vector<std::string>& list : lists) {
    EXPECT_EQ(shown(debug_view(list)), debug(list));
  }
}

TEST(Quoted, LongTextsAreQuotedInPiecesAndShownBounded) {
  // Multi-byte characters and escapes fall on every piece boundary somewhere.
  std::string text;
  // One round adds 3 + 1 + 1 = 5 bytes, so the text stops at 1,048,578 bytes, just past the 1 MiB
  // mark.
  for (int i = 0; text.size() < (std::size_t{1} << 20); ++i) {
    text += i % 3 == 0 ? "\xe2\x82\xac" : i % 3 == 1 ? "\n" : "a";
  }
  EXPECT_EQ(shown(debug_view(text)), shown(debug(text)));
  const std::vector<std::string> list{text, "tail"};
  EXPECT_EQ(shown(debug_view(list)), shown(debug(list)));
}

}  // namespace
}  // namespace harness_selftests
