// Tests of the lossy UTF-8 decoder: its replacements are utfcpp's, piece by piece as whole.
#include "base/utf8.hpp"

#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <utf8.h>

#include "mixed_utf8.hpp"

namespace base_selftests {
namespace {

using testing::PrintToString;

TEST(DecodeLossy, ReplacesEachInvalidSequenceWithOneReplacementCharacter) {
  const std::string fffd = "\xef\xbf\xbd";
  std::string many_fffd;
  for (int i = 0; i < 3000; ++i) {
    many_fffd += fffd;
  }
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii\n", "plain ascii\n"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xff"
       "b",
       "a" + fffd + "b"},
      {"\xff\xfe", fffd + fffd},
      {"truncated \xe2\x9c", "truncated " + fffd},
      {"INIT-STALE-\xffSIGNOFF:", "INIT-STALE-" + fffd + "SIGNOFF:"},
      // More replacements in a row than one piece of them holds.
      {std::string(3000, '\xff') + "z", many_fffd + "z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::decode_lossy(c.bytes), c.text) << PrintToString(c.bytes);
    EXPECT_EQ(base::is_valid_utf8(c.bytes), c.bytes == c.text) << PrintToString(c.bytes);
  }
}

TEST(DecodeLossy, MatchesUtfcppOnEveryKindOfInvalidSequence) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 2000; ++round) {
    const std::string bytes = mixed_utf8(random, static_cast<std::size_t>(round % 200));
    std::string expected;
    utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(expected));
    ASSERT_EQ(base::decode_lossy(bytes), expected) << PrintToString(bytes);
    ASSERT_EQ(base::is_valid_utf8(bytes), utf8::is_valid(bytes.begin(), bytes.end()))
        << PrintToString(bytes);
  }
}

// Pieces are what a bounded display appends one by one: none may be empty before the end (that
// would end the text early) or split a character.
TEST(DecodeLossy, PiecesJoinIntoTheWholeTextAndEachIsWholeCharacters) {
  std::mt19937 random(41);
  for (int round = 0; round < 500; ++round) {
    const std::string bytes = mixed_utf8(random, 400) + std::string(1500, '\x80');
    std::string joined;
    base::for_each_lossy_piece(bytes, [&joined](std::string_view piece) {
      ASSERT_FALSE(piece.empty());
      ASSERT_FALSE(base::is_utf8_continuation(piece.front())) << PrintToString(piece);
      ASSERT_TRUE(base::is_valid_utf8(piece)) << PrintToString(piece);
      joined.append(piece);
    });
    std::string expected;
    utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(expected));
    ASSERT_EQ(joined, expected) << PrintToString(bytes);
  }
}

}  // namespace
}  // namespace base_selftests
