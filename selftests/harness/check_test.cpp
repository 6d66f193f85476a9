// The check macros: the place a failure names, and when and in which order the message's values
// are evaluated.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/check.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

// Where a check failed, and the line it is written on.
struct Placed {
  harness::Location where;
  unsigned line = 0;
};

template <class Check>
Placed place(unsigned line, Check check) {
  try {
    check();
  } catch (const harness::TestFailure& failure) {
    return {failure.where(), line};
  }
  return {};
}

// The checks are laid out as written here on purpose; the columns count from 1.
// clang-format off
Placed fails_over_lines() {
  return place(__LINE__ + 1, [] {
    FDI_CHECK(false,
              "a message over {} lines",
              2);
  });
}

Placed fails_after_code_in_one_line() {
  return place(__LINE__ + 1, [] {
    if (Placed{}.line == 0) { FDI_CHECK_EQ(1, 2, "one is {}", "two"); }
  });
}

Placed fails_with_the_condition_below() {
  return place(__LINE__ + 1, [] {
    FDI_CHECK_CONDITION(
        false, "a.empty()");
  });
}

Placed fails_by_fail() {
  return place(__LINE__ + 1, [] {
        FDI_FAIL("{}",
                 1);
  });
}
// clang-format on

// The same in a GCC and a clang build: each failure names the first character of the check's
// name, whatever line its arguments stand on.
TEST(Check, NamesTheLineAndColumnWhereTheCheckBegins) {
  struct Case {
    Placed (*fails)();
    unsigned column;
  };
  const Case cases[] = {
      {fails_over_lines, 5},
      {fails_after_code_in_one_line, 31},
      {fails_with_the_condition_below, 5},
      {fails_by_fail, 9},
  };
  for (const Case& c : cases) {
    const Placed placed = c.fails();
    EXPECT_EQ(std::string_view(placed.where.file), "selftests/harness/check_test.cpp");
    EXPECT_NE(placed.line, 0U);
    EXPECT_EQ(placed.where.line, placed.line);
    EXPECT_EQ(placed.where.column, c.column) << "at line " << placed.line;
  }
}

// Each call of next() appends the next number to `made`, so that the order of the calls shows.
struct Counter {
  std::vector<int> made;
  int next() {
    made.push_back(static_cast<int>(made.size()) + 1);
    return made.back();
  }
};

TEST(Check, EvaluatesTheMessagesValuesOnlyWhenItFailsAndLeftToRight) {
  struct Case {
    std::string_view what;
    std::function<void(Counter&)> check;
    std::string message;
    std::vector<int> made;
  };
  const Case cases[] = {
      {"a check that holds",
       [](Counter& n) { FDI_CHECK(true, "{} {} {}", n.next(), n.next(), n.next()); },
       "no failure",
       {}},
      {"an equality that holds",
       [](Counter& n) { FDI_CHECK_EQ(1, 1, "{} {}", n.next(), n.next()); },
       "no failure",
       {}},
      {"a check that fails",
       [](Counter& n) { FDI_CHECK(false, "{} {} {}", n.next(), n.next(), n.next()); },
       "1 2 3",
       {1, 2, 3}},
      {"numbered marks take the values in the order written",
       [](Counter& n) { FDI_CHECK(false, "{1} {0}", n.next(), n.next()); },
       "2 1",
       {1, 2}},
      {"an equality that fails",
       [](Counter& n) { FDI_CHECK_EQ(1, 2, "{} {}", n.next(), n.next()); },
       "assertion `left == right` failed: 1 2\n  left: 1\n right: 2",
       {1, 2}},
      {"a failure", [](Counter& n) { FDI_FAIL("{} {}", n.next(), n.next()); }, "1 2", {1, 2}},
  };
  for (const Case& c : cases) {
    Counter counter;
    EXPECT_EQ(failure_of([&] { c.check(counter); }), c.message) << c.what;
    EXPECT_EQ(counter.made, c.made) << c.what;
  }
}

// A value may refer to what its own expression made: that lives until the value is shown.
TEST(Check, ShowsAValueThatRefersToATemporaryOfItsExpression) {
  EXPECT_EQ(failure_of([] { FDI_CHECK(false, "got {}", std::string_view(std::string(40, 'x'))); }),
            "got " + std::string(40, 'x'));
}

}  // namespace
}  // namespace harness_selftests
