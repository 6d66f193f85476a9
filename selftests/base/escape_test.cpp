// The escaping of text for JSON and XML: what each document cannot carry, and invalid UTF-8.
#include "base/escape.hpp"

#include <string>

#include <gtest/gtest.h>

namespace base_selftests {
namespace {

using base::escape_json;
using base::escape_xml;

// Runs each text through both escapers and compares the output byte for byte with the JSON and XML
// its table row expects. The one parameterized test body becomes a separate test for each row, so
// a failure names the text that broke.
struct EscapeCase {
  const char* label;
  std::string text;
  std::string json;
  std::string xml;
};

class Escaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, EscapesWhatEachFormatCannotCarry) {
  EXPECT_EQ(escape_json(GetParam().text), GetParam().json);
  EXPECT_EQ(escape_xml(GetParam().text), GetParam().xml);
}

// A label becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores. In the control row JSON escapes all five bytes, while XML keeps 0x7f and turns the
// other four into U+FFFD (ef bf bd). Each bad byte of the invalid row gives one U+FFFD in both
// formats.
INSTANTIATE_TEST_SUITE_P(
    Texts, Escaping,
    testing::Values(
        EscapeCase{"plain", "plain", "plain", "plain"}, EscapeCase{"empty", "", "", ""},
        EscapeCase{"quote_and_backslash", "a\"b\\c", R"(a\"b\\c)", "a&quot;b\\c"},
        EscapeCase{"line_breaks_and_tab", "l1\nl2\r\t", R"(l1\nl2\r\t)", "l1&#10;l2&#13;&#9;"},
        EscapeCase{"markup", "<a & 'b'>", "<a & 'b'>", "&lt;a &amp; &apos;b&apos;&gt;"},
        EscapeCase{"control_characters", std::string("\x01\x1b\x7f\b\f", 5),
                   R"(\u0001\u001b\u007f\b\f)",
                   "\xef\xbf\xbd\xef\xbf\xbd\x7f\xef\xbf\xbd\xef\xbf\xbd"},
        EscapeCase{"non_ascii", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
        EscapeCase{"invalid_utf8", "bad\xff\xc3", "bad\xef\xbf\xbd\xef\xbf\xbd",
                   "bad\xef\xbf\xbd\xef\xbf\xbd"},
        // U+FFFE and U+FFFF are valid UTF-8 that XML 1.0 forbids; U+FFFD stays.
        EscapeCase{"noncharacters", "\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd",
                   "\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}),
    [](const testing::TestParamInfo<EscapeCase>& row) { return row.param.label; });

}  // namespace
}  // namespace base_selftests
