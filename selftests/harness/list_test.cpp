// --list: one "NAME: test" line per selected test, the count line, and the terse variant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_tests.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

// Runs the harness with --list and various selections over the shapes table and compares the exit
// code, standard output and standard error exactly. Each case pairs a command line with the full
// text expected, down to the blank line before the count. A last test lists a table whose tests
// would fail if run, to show that listing does not start them.
struct ListCase {
  std::vector<const char*> args;
  std::string expected;
};

class ListTests : public testing::TestWithParam<ListCase> {};

TEST_P(ListTests, ListsTheSelectionWithoutRunningIt) {
  const Outcome outcome = run_harness(GetParam().args, shapes_table());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, GetParam().expected);
  EXPECT_EQ(outcome.err, "");
}

// Ends without the blank line and the count, because the terse listing stops here; the other rows
// add them.
const std::string all_listed =
    "circle_area: test\n"
    "line_length: test\n"
    "point_distance: test\n"
    "polygon_perimeter: test\n"
    "square_side: test\n"
    "square_side_and_diagonal: test\n"
    "todo_cone_volume: test\n"
    "todo_cube_volume: test\n"
    "todo_sphere_volume: test\n"
    "todo_torus_volume: test\n";

// The blank line separates names from the count, so an empty listing has none, and one test is
// counted as "1 test". A skip wins over a filter that names the same test, as circle_area shows.
// Filters come before the partition: "square" leaves two tests, and count:2/2 takes the second.
INSTANTIATE_TEST_SUITE_P(
    Listing, ListTests,
    testing::Values(
        // Ignored tests carry no mark.
        ListCase{{"--list"}, all_listed + "\n10 tests, 0 benchmarks\n"},
        ListCase{{"--list", "--include-ignored"}, all_listed + "\n10 tests, 0 benchmarks\n"},
        ListCase{{"--list", "--ignored"},
                 "todo_cone_volume: test\n"
                 "todo_cube_volume: test\n"
                 "todo_sphere_volume: test\n"
                 "todo_torus_volume: test\n"
                 "\n4 tests, 0 benchmarks\n"},
        ListCase{{"circle", "--list"}, "circle_area: test\n\n1 test, 0 benchmarks\n"},
        ListCase{{"--list", "--exact", "circle"}, "0 tests, 0 benchmarks\n"},
        ListCase{{"--list", "--exact", "--skip", "circle_area", "--skip", "line_length",
                  "point_distance", "circle_area"},
                 "point_distance: test\n\n1 test, 0 benchmarks\n"},
        ListCase{{"--list", "--skip", "todo", "--skip", "square"},
                 "circle_area: test\n"
                 "line_length: test\n"
                 "point_distance: test\n"
                 "polygon_perimeter: test\n"
                 "\n4 tests, 0 benchmarks\n"},
        // A partition lists its share: the first of every four, ignored tests included.
        ListCase{{"--list", "--partition", "count:1/4"},
                 "circle_area: test\n"
                 "square_side: test\n"
                 "todo_sphere_volume: test\n"
                 "\n3 tests, 0 benchmarks\n"},
        ListCase{{"--list", "--partition=count:2/2", "square"},
                 "square_side_and_diagonal: test\n\n1 test, 0 benchmarks\n"},
        // The terse listing has no count line.
        ListCase{{"--list", "--format", "terse"}, all_listed},
        ListCase{{"-q", "--list", "nomatch"}, ""}),
    [](const testing::TestParamInfo<ListCase>& row) { return param_name(row.param.args); });

TEST(ListTests, ListingRunsNoTestAndIgnoresTheThreadVariable) {
  harness::detail::Environment env;
  // Not a number, so reading it as a thread count could not succeed; the exit code 0 and the empty
  // standard error show that a listing does not depend on it.
  env.test_threads = "abc";
  // The filter picks a_fails_late, whose failure would change the exit code and the output if it
  // ran.
  const Outcome outcome = run_harness({"--list", "a_"}, mixed_table(), env);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, "a_fails_late: test\n\n1 test, 0 benchmarks\n");
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace harness_selftests
