// Small test tables for the harness self-tests: a suite-shaped table, a mixed table, and the
// names libtest's shuffle was recorded on.
#pragma once

#include <span>
#include <string_view>

#include "harness/annotations.hpp"
#include "harness/test.hpp"

namespace harness_selftests {

/// The reason of todo_sphere_volume: longer than any terminal line, with quotes, markup, format
/// and escape sequences as plain text, a tab and characters beyond ASCII.
inline constexpr std::string_view awkward_reason =
    "waits for a \"sphere\" <fixture> & its 'radius' rules: {} {0} %s \\n and \\ stay as "
    "written,\tafter a tab; caf\xc3\xa9, na\xc3\xafve, \xe7\x90\x83\xe4\xbd\x93 \xe2\x9c\x93 "
    "\xf0\x9f\x8c\x90, and words enough to run past the width of any terminal's line";

/// A mark kind that every format carries: "LEAK <test>: <text>" on stderr and in JUnit, and
/// "leaky": true in JSON.
inline constexpr harness::MarkKind leak_mark{
    .opening = "LEAK ", .joint = ": ", .json_flag = "leaky", .in_junit = true};
/// A mark kind on stderr only, which a failure drops: "kept home of <test> at <text>".
inline constexpr harness::MarkKind kept_mark{
    .opening = "kept home of ", .joint = " at ", .passing_only = true};

/// Ten tests shaped like a suite: six live ones that pass at once (circle_area, line_length,
/// point_distance, polygon_perimeter, square_side, square_side_and_diagonal) and four ignored
/// ones that sort last (todo_cone_volume, todo_cube_volume, todo_sphere_volume with a source
/// position and awkward_reason, todo_torus_volume). Held out of name order, so that the harness
/// has to sort.
std::span<const harness::TestDescAndFn> shapes_table();

/// a_fails_late (a check failure at tests/multi_fail.cpp:11:5, "a failed", after 400 ms),
/// b_fails_early (std::runtime_error "b failed"), c_passes, d_ignored_without_reason and
/// e_throws_int (throws an int).
std::span<const harness::TestDescAndFn> mixed_table();

/// always_fails (std::runtime_error "try K failed", K counting its tries), flaky_once (on every
/// odd try, counting from 1: a LEAK mark "a process outlived the try" and a check failure at
/// tests/flaky.cpp:7:3, "the try failed"; it passes on the others) and steady (passes). Each call
/// starts the counts of tries anew, so that every run of the table sees the same tries.
std::span<const harness::TestDescAndFn> flaky_table();

/// Ten passing tests under the names that libtest's shuffle order was recorded on, so that the
/// harness's order can be compared with libtest's own.
std::span<const harness::TestDescAndFn> recorded_shuffle_table();

}  // namespace harness_selftests
