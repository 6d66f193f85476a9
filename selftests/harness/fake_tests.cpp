// The fake test tables: bodies that pass, fail a check, throw, or are ignored.
#include "fake_tests.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "harness/check.hpp"

namespace harness_selftests {

namespace {

void passes() {}

// The wait lets b_fails_early finish first when both run at once, although this test's name sorts
// before it.
void fails_late() {
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  throw harness::TestFailure("a failed", harness::Location{"tests/multi_fail.cpp", 11, 5});
}

// A plain exception, unlike TestFailure, carries no place in the source.
void fails_early() {
  throw std::runtime_error("b failed");
}

// An int is no std::exception, so there is no what() to report, and a handler for std::exception
// alone would let it through.
void throws_int() {
  throw 42;
}

// The tries of flaky_table's tests since it was last handed out.
std::atomic<int> always_fails_tries{0};
// Atomic because the harness may run test bodies on threads of its own.
std::atomic<int> flaky_once_tries{0};

// The number is raised before it is shown, so the tries read "try 1 failed", "try 2 failed" and so
// on, and a report tells which try it took its text from.
void fails_every_try() {
  throw std::runtime_error("try " + std::to_string(++always_fails_tries) + " failed");
}

// The count is read before it is raised: tries 0, 2 and 4 fail, 1 and 3 pass. One retry is
// therefore enough each time the test is run, also in repeated rounds.
void fails_every_other_try() {
  if (flaky_once_tries++ % 2 == 0) {
    // Marked before the throw, and only on a failing try; the try that passes leaves no mark.
    harness::mark(leak_mark, "a process outlived the try");
    throw harness::TestFailure("the try failed", harness::Location{"tests/flaky.cpp", 7, 3});
  }
}

using harness::TestDescAndFn;

// Six live and four ignored tests, not in name order. "square_side" is also the start of
// "square_side_and_diagonal", so as a filter it takes both, and with --exact only the first.
constexpr std::array shapes_tests{
    TestDescAndFn{{"todo_torus_volume", true, "needs a torus fixture"}, passes},
    TestDescAndFn{{"circle_area", false, std::nullopt}, passes},
    TestDescAndFn{{"todo_cone_volume", true, "needs a cone fixture"}, passes},
    TestDescAndFn{{"line_length", false, std::nullopt}, passes},
    TestDescAndFn{{"square_side", false, std::nullopt}, passes},
    TestDescAndFn{{"square_side_and_diagonal", false, std::nullopt}, passes},
    TestDescAndFn{{"todo_sphere_volume", true, awkward_reason, {"tests/shapes.cpp", 42, 6, 42, 24}},
                  passes},
    TestDescAndFn{{"todo_cube_volume", true, "needs a cube fixture"}, passes},
    TestDescAndFn{{"point_distance", false, std::nullopt}, passes},
    TestDescAndFn{{"polygon_perimeter", false, std::nullopt}, passes},
};

// The names run backwards from e to a, so table order and sorted order differ.
constexpr std::array mixed_tests{
    TestDescAndFn{{"e_throws_int", false, std::nullopt}, throws_int},
    TestDescAndFn{{"d_ignored_without_reason", true, std::nullopt}, passes},
    TestDescAndFn{{"c_passes", false, std::nullopt}, passes},
    TestDescAndFn{{"b_fails_early", false, std::nullopt}, fails_early},
    TestDescAndFn{{"a_fails_late", false, std::nullopt}, fails_late},
};

// One test for each outcome under retries: passes at once, passes on the second try, never passes.
constexpr std::array flaky_tests{
    TestDescAndFn{{"steady", false, std::nullopt}, passes},
    TestDescAndFn{{"flaky_once", false, std::nullopt}, fails_every_other_try},
    TestDescAndFn{{"always_fails", false, std::nullopt}, fails_every_try},
};

// libtest hashes the names alone, so their order in a shuffled run is libtest's whatever the
// bodies do.
constexpr std::array recorded_shuffle_tests{
    TestDescAndFn{{"wrapper_retains_on_exit_nonzero", false, std::nullopt}, passes},
    TestDescAndFn{{"scan_emits_file_drop_event", false, std::nullopt}, passes},
    TestDescAndFn{{"wrapper_consume_happy_path", false, std::nullopt}, passes},
    TestDescAndFn{{"signoff_listener_exits_zero", false, std::nullopt}, passes},
    TestDescAndFn{{"sollo_download_appends_pending_commune", false, std::nullopt}, passes},
    TestDescAndFn{{"sollo_download_appends_both_pending_when_both_exist", false, std::nullopt},
                  passes},
    TestDescAndFn{{"wrapper_kind_validation_rejects_rogue_kind", false, std::nullopt}, passes},
    TestDescAndFn{{"wrapper_path_validation_rejects_non_claude_dir", false, std::nullopt}, passes},
    TestDescAndFn{{"stale_signoff_md_does_not_kill_fresh_live_start", false, std::nullopt}, passes},
    TestDescAndFn{{"listener_emits_init_stale_signoff_status_for_stale_file", false, std::nullopt},
                  passes},
};

}  // namespace

// The span refers to a constant array that lives as long as the program, so callers may keep it.
std::span<const harness::TestDescAndFn> shapes_table() {
  return shapes_tests;
}

std::span<const harness::TestDescAndFn> mixed_table() {
  return mixed_tests;
}

// Starts the counts again, since they outlive a run within the process. Left at an odd count,
// flaky_once would pass on its first try. Fetch the table anew for each run, and not while an
// earlier one is still going.
std::span<const harness::TestDescAndFn> flaky_table() {
  always_fails_tries = 0;
  flaky_once_tries = 0;
  return flaky_tests;
}

std::span<const harness::TestDescAndFn> recorded_shuffle_table() {
  return recorded_shuffle_tests;
}

}  // namespace harness_selftests
