// Which agent names are accepted as path components.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "agent_name.hpp"

namespace reference_selftests {
namespace {

// Pins down which names agent_name_problem accepts, by returning an empty text, and which it
// answers with a problem. Dots alone are no reason to refuse: "..." passes, while "." and ".." do
// not.
TEST(AgentName, AcceptsNamesMadeOfTheAllowedCharacters) {
  for (const std::string_view name :
       {"a", "scan1-4242-1797732328105155599", "A.b_c-9", "...", ".x", "-", "x..y"}) {
    EXPECT_EQ(reference::agent_name_problem(name), "") << name;
  }
}

TEST(AgentName, RejectsNamesThatAreNoSafePathComponent) {
  using namespace std::string_literals;
  // The s suffix keeps the null byte inside "a\0b", where a plain literal would end.
  for (const std::string& name : {""s, "."s, ".."s, "a/b"s, "../x"s, "a b"s, "a\tb"s, "\xc3\xa4"s,
                                  "a\0b"s, "a\\b"s, "a:b"s}) {
    EXPECT_NE(reference::agent_name_problem(name), "") << name;
  }
}

}  // namespace
}  // namespace reference_selftests
