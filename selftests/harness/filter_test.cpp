// Selection: filters, --exact, --skip and the ignored modes, with the filtered-out count.
#include "filter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_tests.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

using harness::detail::RunIgnored;
using harness::detail::TestOpts;

// Runs filter_tests over the ten-test shapes table and compares the names it keeps, their order
// and its count of the rest with exact expectations. One helper builds the options, so that a case
// states just what differs from a plain run. A table of cases covers the filters, skips and
// ignored modes, and the later tests loop over modes and partitions to check rules that hold
// across many selections. The test bodies of the table play no part: only the selection is looked
// at.
struct FilterCase {
  const char* label;
  TestOpts opts;
  std::vector<std::string> selected;  // in name order
  // In every row this and the length of `selected` add up to the table's ten tests, so a test
  // dropped without being counted fails the row.
  std::size_t filtered_out;
};

// `exact` governs filters and skips alike, as TestOpts has one flag for both. With the defaults,
// with({}) is a plain run that selects the whole table.
TestOpts with(std::vector<std::string> filters, std::vector<std::string> skip = {},
              bool exact = false, RunIgnored ignored = RunIgnored::no) {
  TestOpts opts;
  opts.filters = std::move(filters);
  opts.skip = std::move(skip);
  opts.filter_exact = exact;
  opts.run_ignored = ignored;
  return opts;
}

// In name order, which the table itself is not in, so that comparing with this list also checks
// the sorting. A name that begins another comes first: square_side before
// square_side_and_diagonal.
const std::vector<std::string> all_names{"circle_area",        "line_length",
                                         "point_distance",     "polygon_perimeter",
                                         "square_side",        "square_side_and_diagonal",
                                         "todo_cone_volume",   "todo_cube_volume",
                                         "todo_sphere_volume", "todo_torus_volume"};

const std::vector<std::string> ignored_names{"todo_cone_volume", "todo_cube_volume",
                                             "todo_sphere_volume", "todo_torus_volume"};

class FilterTests : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterTests, SelectsInNameOrderAndCountsTheRest) {
  const FilterCase& param = GetParam();
  const auto selection = harness::detail::filter_tests(param.opts, shapes_table());
  std::vector<std::string> names;
  for (const auto& test : selection.tests) {
    names.emplace_back(test.desc.name);
  }
  // Vectors compare element by element, so the right names in the wrong order fail too.
  EXPECT_EQ(names, param.selected) << param.label;
  EXPECT_EQ(selection.filtered_out, param.filtered_out) << param.label;
}

// For example, "square" matches two tests and the skip of "diagonal" then removes one, which
// leaves one selected and 8 + 1 = 9 filtered out. Under RunIgnored::only the six live tests count
// as filtered out as well. GoogleTest takes only letters, digits and underscores in the name of a
// case and rejects duplicates, so the labels go through param_name and have to differ.
INSTANTIATE_TEST_SUITE_P(
    Selection, FilterTests,
    testing::Values(
        FilterCase{"everything, sorted", with({}), all_names, 0},
        FilterCase{"substring", with({"circle"}), {"circle_area"}, 9},
        FilterCase{"filters are or-ed",
                   with({"square", "circle"}),
                   {"circle_area", "square_side", "square_side_and_diagonal"},
                   7},
        FilterCase{"case-sensitive", with({"CIRCLE"}), {}, 10},
        FilterCase{"exact needs the whole name", with({"circle"}, {}, true), {}, 10},
        FilterCase{"exact whole name", with({"circle_area"}, {}, true), {"circle_area"}, 9},
        FilterCase{"skip",
                   with({}, {"todo"}),
                   {"circle_area", "line_length", "point_distance", "polygon_perimeter",
                    "square_side", "square_side_and_diagonal"},
                   4},
        FilterCase{"skips add up",
                   with({}, {"square", "circle"}),
                   {"line_length", "point_distance", "polygon_perimeter", "todo_cone_volume",
                    "todo_cube_volume", "todo_sphere_volume", "todo_torus_volume"},
                   3},
        FilterCase{"exact skip is not a substring", with({}, {"circle"}, true), all_names, 0},
        FilterCase{
            "skip applies after the filters", with({"square"}, {"diagonal"}), {"square_side"}, 9},
        FilterCase{"only ignored", with({}, {}, false, RunIgnored::only), ignored_names, 6},
        FilterCase{"only ignored, filtered",
                   with({"sphere"}, {}, false, RunIgnored::only),
                   {"todo_sphere_volume"},
                   9},
        FilterCase{"include ignored", with({}, {}, false, RunIgnored::yes), all_names, 0}),
    [](const testing::TestParamInfo<FilterCase>& row) { return param_name({row.param.label}); });

TEST(FilterTests, IgnoredModesDecideWhatStaysIgnored) {
  for (const auto mode : {RunIgnored::no, RunIgnored::yes, RunIgnored::only}) {
    const auto selection = harness::detail::filter_tests(with({}, {}, false, mode), shapes_table());
    std::size_t still_ignored = 0;
    for (const auto& test : selection.tests) {
      still_ignored += test.desc.ignore ? 1 : 0;
    }
    EXPECT_EQ(still_ignored, mode == RunIgnored::no ? 4U : 0U);
  }
}

using harness::detail::Partition;

// Keeps the order of the selection and does not sort, so that callers can check that order.
std::vector<std::string> names_of(const harness::detail::Selection& selection) {
  std::vector<std::string> names;
  for (const auto& test : selection.tests) {
    names.emplace_back(test.desc.name);
  }
  return names;
}

// N jobs, each given one share, run every selected test exactly once: the shares, put together,
// are the selection, each in name order, and each counts what it leaves out as filtered out.
TEST(Partition, SharesOfEitherKindAddUpToTheSelectionExactlyOnce) {
  for (const auto kind : {Partition::Kind::count, Partition::Kind::hash}) {
    // No filter selects all ten tests; "square" selects two, so that most of the totals below
    // exceed the number of tests.
    for (const auto& filters : {std::vector<std::string>{}, std::vector<std::string>{"square"}}) {
      const std::vector<std::string> whole = names_of(filter_tests(with(filters), shapes_table()));
      // More jobs than tests leaves some shares empty.
      for (const std::size_t total : {1U, 2U, 3U, 4U, 7U, 13U}) {
        SCOPED_TRACE(testing::Message() << (kind == Partition::Kind::count ? "count" : "hash")
                                        << " of " << total << ", " << filters.size() << " filters");
        std::vector<std::string> joined;
        for (std::size_t index = 1; index <= total; ++index) {
          TestOpts opts = with(filters);
          opts.partition = Partition{kind, index, total};
          const auto share = filter_tests(opts, shapes_table());
          const std::vector<std::string> names = names_of(share);
          EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
          // What the filters dropped and what went to other shares are counted together: with
          // "square" and count 1 of 2, one test is left and nine are filtered out.
          EXPECT_EQ(share.filtered_out, 10 - names.size());
          joined.insert(joined.end(), names.begin(), names.end());
        }
        // The shares are joined one after another, so the whole is out of name order until sorted.
        // Sorting keeps duplicates, so a test held by two shares still fails the comparison.
        std::sort(joined.begin(), joined.end());
        EXPECT_EQ(joined, whole);
      }
    }
  }
}

// count:M/N takes the M-th test of the selection and every N-th after it; a hash share depends
// on the name only, so a test stays in its share whatever else is selected.
TEST(Partition, CountTakesEveryNthFromTheMthAndHashFollowsTheName) {
  TestOpts opts = with({});
  // Positions count from 1: the 2nd, 5th and 8th of the ten names.
  opts.partition = Partition{Partition::Kind::count, 2, 3};
  EXPECT_EQ(names_of(filter_tests(opts, shapes_table())),
            (std::vector<std::string>{"line_length", "square_side", "todo_cube_volume"}));

  for (const std::string& name : all_names) {
    std::size_t shares_holding = 0;
    for (std::size_t index = 1; index <= 3; ++index) {
      TestOpts whole = with({});
      // The match has to be exact: as a substring, square_side would select
      // square_side_and_diagonal too, and the test would no longer be alone.
      TestOpts alone = with({name}, {}, true);
      whole.partition = alone.partition = Partition{Partition::Kind::hash, index, 3};
      const auto in = [&name](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), name) != names.end();
      };
      const bool in_whole = in(names_of(filter_tests(whole, shapes_table())));
      EXPECT_EQ(in_whole, in(names_of(filter_tests(alone, shapes_table())))) << name;
      shares_holding += in_whole ? 1 : 0;
    }
    // Together with the comparison above, this shows that the hash puts a name in one share of the
    // three, the same one in both selections.
    EXPECT_EQ(shares_holding, 1U) << name;
  }
}

}  // namespace
}  // namespace harness_selftests
