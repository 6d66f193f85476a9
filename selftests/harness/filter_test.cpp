// Selection: filters, --exact, --skip and the ignored modes, with the filtered-out count.
#include "filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_tests.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

using harness::detail::RunIgnored;
using harness::detail::TestOpts;

struct FilterCase {
  const char* label;
  TestOpts opts;
  std::vector<std::string> selected;  // in name order
  std::size_t filtered_out;
};

TestOpts with(std::vector<std::string> filters, std::vector<std::string> skip = {},
              bool exact = false, RunIgnored ignored = RunIgnored::no) {
  TestOpts opts;
  opts.filters = std::move(filters);
  opts.skip = std::move(skip);
  opts.filter_exact = exact;
  opts.run_ignored = ignored;
  return opts;
}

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
  EXPECT_EQ(names, param.selected) << param.label;
  EXPECT_EQ(selection.filtered_out, param.filtered_out) << param.label;
}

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

}  // namespace
}  // namespace harness_selftests
