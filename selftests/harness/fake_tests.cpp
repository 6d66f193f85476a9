// The fake test tables: bodies that pass, fail a check, throw, or are ignored.
#include "fake_tests.hpp"

#include <array>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "harness/check.hpp"

namespace harness_selftests {

namespace {

void passes() {}

void fails_late() {
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  throw harness::TestFailure("a failed", harness::Location{"tests/multi_fail.cpp", 11, 5});
}

void fails_early() {
  throw std::runtime_error("b failed");
}

void throws_int() {
  throw 42;
}

using harness::TestDescAndFn;

constexpr std::array suite_tests{
    TestDescAndFn{{"wrapper_retains_on_exit_nonzero", true,
                   "HARNESS GAP: requires WrapperState test-double + stub claude bin; retain "
                   "decision locked by Plan 02 unit tests"},
                  passes},
    TestDescAndFn{{"scan_emits_file_drop_event", false, std::nullopt}, passes},
    TestDescAndFn{{"wrapper_consume_happy_path", true,
                   "HARNESS GAP: requires WrapperState test-double + stub claude bin; tuple "
                   "contract locked by Plan 02 file_drop_handler_tests (unit)"},
                  passes},
    TestDescAndFn{{"signoff_listener_exits_zero", false, std::nullopt}, passes},
    TestDescAndFn{{"sollo_download_appends_pending_commune", false, std::nullopt}, passes},
    TestDescAndFn{{"sollo_download_appends_both_pending_when_both_exist", false, std::nullopt},
                  passes},
    TestDescAndFn{{"wrapper_kind_validation_rejects_rogue_kind",
                   true,
                   "kind whitelist canonically covered by Plan 02 file_drop_handler_tests::H",
                   {"tests/file_drop_integration.cpp", 94, 6, 94, 48}},
                  passes},
    TestDescAndFn{{"wrapper_path_validation_rejects_non_claude_dir", true,
                   "path containment canonically covered by Plan 02 file_drop_handler_tests::G"},
                  passes},
    TestDescAndFn{{"stale_signoff_md_does_not_kill_fresh_live_start", false, std::nullopt}, passes},
    TestDescAndFn{{"listener_emits_init_stale_signoff_status_for_stale_file", false, std::nullopt},
                  passes},
};

constexpr std::array mixed_tests{
    TestDescAndFn{{"e_throws_int", false, std::nullopt}, throws_int},
    TestDescAndFn{{"d_ignored_without_reason", true, std::nullopt}, passes},
    TestDescAndFn{{"c_passes", false, std::nullopt}, passes},
    TestDescAndFn{{"b_fails_early", false, std::nullopt}, fails_early},
    TestDescAndFn{{"a_fails_late", false, std::nullopt}, fails_late},
};

}  // namespace

std::span<const harness::TestDescAndFn> suite_table() {
  return suite_tests;
}

std::span<const harness::TestDescAndFn> mixed_table() {
  return mixed_tests;
}

}  // namespace harness_selftests
