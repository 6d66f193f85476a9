// debug(): exit codes, quoted texts, lists and counts as failure messages render them.
#include "harness/debug.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace harness_selftests {
namespace {

using harness::debug;

TEST(Renderings, ExitCodesQuotedTextAndLists) {
  struct Case {
    std::string rendered;
    std::string expected;
  };
  // Texts are quoted and escaped, also inside lists, so a newline in an element cannot break the
  // line. The text with a NUL gives its length, 8 bytes, because a std::string made from the
  // literal alone would stop at "nul". Control characters without a short escape become two hex
  // digits, while valid UTF-8, U+FFFD included, passes through unchanged.
  const Case cases[] = {
      {debug(std::optional<std::int32_t>(0)), "Some(0)"},
      {debug(std::optional<std::int32_t>(-1)), "Some(-1)"},
      {debug(std::optional<std::int32_t>(101)), "Some(101)"},
      {debug(std::optional<std::int32_t>()), "None"},
      {debug(""), R"("")"},
      {debug("plain text"), R"("plain text")"},
      {debug("a \"quoted\" back\\slash"), R"("a \"quoted\" back\\slash")"},
      {debug("line\nend\ttab\rcr"), R"("line\nend\ttab\rcr")"},
      {debug(std::string("nul\0esc\x1b", 8)), R"("nul\x00esc\x1b")"},
      {debug("é ✓ \xef\xbf\xbd"), "\"é ✓ \xef\xbf\xbd\""},
      {debug(std::vector<std::string>{}), "[]"},
      {debug(std::vector<std::string>{"a"}), R"(["a"])"},
      {debug(std::vector<std::string>{"a\"b", "c\nd"}), R"(["a\"b", "c\nd"])"},
      {debug(std::size_t{73}), "73"},
  };
  for (const Case& c : cases) {
    // Both sides are plain strings, so a mismatch prints the two renderings.
    EXPECT_EQ(c.rendered, c.expected);
  }
}

}  // namespace
}  // namespace harness_selftests
