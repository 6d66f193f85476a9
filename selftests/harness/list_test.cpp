// --list: one "NAME: test" line per selected test, the count line, and the terse variant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_tests.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

struct ListCase {
  std::vector<const char*> args;
  std::string expected;
};

class ListTests : public testing::TestWithParam<ListCase> {};

TEST_P(ListTests, ListsTheSelectionWithoutRunningIt) {
  const Outcome outcome = run_harness(GetParam().args, suite_table());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, GetParam().expected);
  EXPECT_EQ(outcome.err, "");
}

const std::string all_listed =
    "listener_emits_init_stale_signoff_status_for_stale_file: test\n"
    "scan_emits_file_drop_event: test\n"
    "signoff_listener_exits_zero: test\n"
    "sollo_download_appends_both_pending_when_both_exist: test\n"
    "sollo_download_appends_pending_commune: test\n"
    "stale_signoff_md_does_not_kill_fresh_live_start: test\n"
    "wrapper_consume_happy_path: test\n"
    "wrapper_kind_validation_rejects_rogue_kind: test\n"
    "wrapper_path_validation_rejects_non_claude_dir: test\n"
    "wrapper_retains_on_exit_nonzero: test\n";

INSTANTIATE_TEST_SUITE_P(
    Listing, ListTests,
    testing::Values(
        // Ignored tests carry no mark.
        ListCase{{"--list"}, all_listed + "\n10 tests, 0 benchmarks\n"},
        ListCase{{"--list", "--include-ignored"}, all_listed + "\n10 tests, 0 benchmarks\n"},
        ListCase{{"--list", "--ignored"},
                 "wrapper_consume_happy_path: test\n"
                 "wrapper_kind_validation_rejects_rogue_kind: test\n"
                 "wrapper_path_validation_rejects_non_claude_dir: test\n"
                 "wrapper_retains_on_exit_nonzero: test\n"
                 "\n4 tests, 0 benchmarks\n"},
        ListCase{{"scan", "--list"}, "scan_emits_file_drop_event: test\n\n1 test, 0 benchmarks\n"},
        ListCase{{"--list", "--exact", "scan"}, "0 tests, 0 benchmarks\n"},
        ListCase{{"--list", "--exact", "--skip", "scan_emits_file_drop_event", "--skip",
                  "signoff_listener_exits_zero",
                  "listener_emits_init_stale_signoff_status_for_"
                  "stale_file",
                  "scan_emits_file_drop_event"},
                 "listener_emits_init_stale_signoff_status_for_stale_file: test\n\n1 test, 0 "
                 "benchmarks\n"},
        ListCase{{"--list", "--skip", "wrapper", "--skip", "sollo"},
                 "listener_emits_init_stale_signoff_status_for_stale_file: test\n"
                 "scan_emits_file_drop_event: test\n"
                 "signoff_listener_exits_zero: test\n"
                 "stale_signoff_md_does_not_kill_fresh_live_start: test\n"
                 "\n4 tests, 0 benchmarks\n"},
        // The terse listing has no count line.
        ListCase{{"--list", "--format", "terse"}, all_listed},
        ListCase{{"-q", "--list", "nomatch"}, ""}));

TEST(ListTests, ListingRunsNoTestAndIgnoresTheThreadVariable) {
  harness::detail::Environment env;
  env.test_threads = "abc";
  const Outcome outcome = run_harness({"--list", "a_"}, mixed_table(), env);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, "a_fails_late: test\n\n1 test, 0 benchmarks\n");
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace harness_selftests
