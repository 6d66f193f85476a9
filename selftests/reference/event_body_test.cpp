// Escaping of drop content and paths into the markup of a file_drop event body.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "event_body.hpp"

namespace reference_selftests {
namespace {

using reference::MarkupSlot;

// Fixes the exact text that escape_markup and file_drop_event_body produce. The slot decides about
// tab, newline and carriage return, which stay as they are in text but become character references
// in an attribute; invalid UTF-8 becomes U+FFFD in both. The event test then shows the same
// escaping at work on the content of a whole drop.
TEST(EscapeMarkup, EscapesMarkupCharactersControlsAndInvalidUtf8) {
  using namespace std::string_literals;
  // One raw text is split after \x07 because a hex escape takes in all hex digits that follow, and
  // would swallow the "de" of "del".
  const struct {
    std::string raw;
    MarkupSlot slot;
    std::string expected;
  } cases[] = {
      {"plain text", MarkupSlot::text, "plain text"},
      {R"(a&b<c>d"e'f)", MarkupSlot::text, "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"&amp;", MarkupSlot::text, "&amp;amp;"},
      {"line\nnext\ttab\rcr", MarkupSlot::text, "line\nnext\ttab\rcr"},
      {"line\nnext\ttab\rcr", MarkupSlot::attribute, "line&#xA;next&#x9;tab&#xD;cr"},
      {"nul\0bell\x07"
       "del\x7f"s,
       MarkupSlot::text, "nul&#x0;bell&#x7;del&#x7F;"},
      {"caf\xc3\xa9 \xe2\x9c\x93", MarkupSlot::text, "caf\xc3\xa9 \xe2\x9c\x93"},
      {"bad \xff byte", MarkupSlot::text, "bad \xef\xbf\xbd byte"},
      {"cut \xe2\x9c", MarkupSlot::attribute, "cut \xef\xbf\xbd"},
      {"", MarkupSlot::attribute, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reference::escape_markup(c.raw, c.slot), c.expected) << c.raw;
  }
}

TEST(FileDropEventBody, CarriesTheMarkersAndTheEscapedContent) {
  reference::Drop drop;
  drop.path = "/w/.claude/a-commune.md";
  // Seconds and nanoseconds: the 7008009 must be padded to nine digits, giving ".007008009".
  drop.mtime = {981173106, 7008009};
  drop.content = R"(say "hi" <now> & kind="signoff")";
  // The size counts the raw bytes, 31 here, and not the longer escaped text.
  drop.size = static_cast<std::int64_t>(drop.content.size());

  const std::string body = reference::file_drop_event_body("a", reference::DropKind::commune, drop);

  EXPECT_EQ(body,
            R"(<event type="file_drop" kind="commune" agent="a" path="/w/.claude/a-commune.md")"
            R"( written="2001-02-03T04:05:06.007008009Z" size="31">)"
            R"(say &quot;hi&quot; &lt;now&gt; &amp; kind=&quot;signoff&quot;</event>)");
  // Content that imitates a marker must not make the body pass for another kind.
  EXPECT_EQ(body.find(R"(kind="signoff")"), std::string::npos);
}

}  // namespace
}  // namespace reference_selftests
