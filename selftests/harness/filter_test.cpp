// Selection: filters, --exact, --skip and the ignored modes, with the filtered-out count.
#include "filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_tests.hpp"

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

const std::vector<std::string> all_names{"listener_emits_init_stale_signoff_status_for_stale_file",
                                         "scan_emits_file_drop_event",
                                         "signoff_listener_exits_zero",
                                         "sollo_download_appends_both_pending_when_both_exist",
                                         "sollo_download_appends_pending_commune",
                                         "stale_signoff_md_does_not_kill_fresh_live_start",
                                         "wrapper_consume_happy_path",
                                         "wrapper_kind_validation_rejects_rogue_kind",
                                         "wrapper_path_validation_rejects_non_claude_dir",
                                         "wrapper_retains_on_exit_nonzero"};

const std::vector<std::string> ignored_names{
    "wrapper_consume_happy_path", "wrapper_kind_validation_rejects_rogue_kind",
    "wrapper_path_validation_rejects_non_claude_dir", "wrapper_retains_on_exit_nonzero"};

class FilterTests : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterTests, SelectsInNameOrderAndCountsTheRest) {
  const FilterCase& param = GetParam();
  const auto selection = harness::detail::filter_tests(param.opts, suite_table());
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
        FilterCase{"substring", with({"scan"}), {"scan_emits_file_drop_event"}, 9},
        FilterCase{
            "filters are or-ed",
            with({"sollo", "scan"}),
            {"scan_emits_file_drop_event", "sollo_download_appends_both_pending_when_both_exist",
             "sollo_download_appends_pending_commune"},
            7},
        FilterCase{"case-sensitive", with({"SCAN"}), {}, 10},
        FilterCase{"exact needs the whole name", with({"scan"}, {}, true), {}, 10},
        FilterCase{"exact whole name",
                   with({"scan_emits_file_drop_event"}, {}, true),
                   {"scan_emits_file_drop_event"},
                   9},
        FilterCase{"skip",
                   with({}, {"wrapper"}),
                   {"listener_emits_init_stale_signoff_status_for_stale_file",
                    "scan_emits_file_drop_event", "signoff_listener_exits_zero",
                    "sollo_download_appends_both_pending_when_both_exist",
                    "sollo_download_appends_pending_commune",
                    "stale_signoff_md_does_not_kill_fresh_live_start"},
                   4},
        FilterCase{
            "skips add up",
            with({}, {"sollo", "scan"}),
            {"listener_emits_init_stale_signoff_status_for_stale_file",
             "signoff_listener_exits_zero", "stale_signoff_md_does_not_kill_fresh_live_start",
             "wrapper_consume_happy_path", "wrapper_kind_validation_rejects_rogue_kind",
             "wrapper_path_validation_rejects_non_claude_dir", "wrapper_retains_on_exit_nonzero"},
            3},
        FilterCase{"exact skip is not a substring", with({}, {"scan"}, true), all_names, 0},
        FilterCase{"skip applies after the filters",
                   with({"sollo"}, {"both"}),
                   {"sollo_download_appends_pending_commune"},
                   9},
        FilterCase{"only ignored", with({}, {}, false, RunIgnored::only), ignored_names, 6},
        FilterCase{"only ignored, filtered",
                   with({"kind"}, {}, false, RunIgnored::only),
                   {"wrapper_kind_validation_rejects_rogue_kind"},
                   9},
        FilterCase{"include ignored", with({}, {}, false, RunIgnored::yes), all_names, 0}));

TEST(FilterTests, IgnoredModesDecideWhatStaysIgnored) {
  for (const auto mode : {RunIgnored::no, RunIgnored::yes, RunIgnored::only}) {
    const auto selection = harness::detail::filter_tests(with({}, {}, false, mode), suite_table());
    std::size_t still_ignored = 0;
    for (const auto& test : selection.tests) {
      still_ignored += test.desc.ignore ? 1 : 0;
    }
    EXPECT_EQ(still_ignored, mode == RunIgnored::no ? 4U : 0U);
  }
}

}  // namespace
}  // namespace harness_selftests
