// The suite's --keep-homes option, through the harness in-process: the choice a test sees, the
// option read as the harness reads its own, its errors and its rows in --help.
#include "support/keep_homes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace suite_selftests {
namespace {

using suite::KeepHomes;

// What the one test of the probe table saw; a plain function cannot capture. Read once the run
// is over, after its thread was joined.
std::optional<KeepHomes> seen;

void records_keep_homes() {
  seen = suite::keep_homes();
}

const harness::TestDescAndFn probe[] = {{{"records", false, std::nullopt}, records_keep_homes}};

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

Outcome run_with_option(std::vector<const char*> args) {
  args.insert(args.begin(), "./file_drop_integration");
  const harness::ProgramOption options[] = {suite::keep_homes_option()};
  std::ostringstream out;
  std::ostringstream err;
  const int code = harness::test_main(args, probe, out, err, {}, options);
  return Outcome{code, out.str(), err.str()};
}

struct KeepCase {
  std::string name;
  std::vector<const char*> args;
  /// What the test saw; nothing when it did not run.
  std::optional<KeepHomes> seen;
  /// The error line on stderr, when the command line is refused.
  std::string error;
  /// The whole of stdout, for a listing.
  std::optional<std::string> listing{};
};

class KeepHomesOption : public testing::TestWithParam<KeepCase> {};

TEST_P(KeepHomesOption, GivesTheTestsTheChoiceOrRefusesTheLine) {
  const KeepCase& param = GetParam();
  seen = std::nullopt;
  const Outcome outcome = run_with_option(param.args);
  EXPECT_EQ(seen, param.seen) << outcome.out << outcome.err;
  if (!param.error.empty()) {
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(outcome.err, "error: " + param.error + "\n");
    EXPECT_EQ(outcome.out, "");
  } else {
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
  }
  if (param.listing) {
    EXPECT_EQ(outcome.out, *param.listing);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, KeepHomesOption,
    testing::Values(
        KeepCase{"none", {}, KeepHomes::none, ""},
        KeepCase{"alone", {"--keep-homes"}, KeepHomes::failed, ""},
        KeepCase{"eq_all", {"--keep-homes=all"}, KeepHomes::all, ""},
        // An optional value is only ever attached: a word after a space is a filter.
        KeepCase{"all_after_a_space", {"--keep-homes", "all", "records"}, KeepHomes::failed, ""},
        KeepCase{"filter_after_a_space_in_a_listing",
                 {"--list", "--keep-homes", "records", "-q"},
                 std::nullopt,
                 "",
                 "records: test\n"},
        KeepCase{"eq_some",
                 {"--keep-homes=some"},
                 std::nullopt,
                 "argument for --keep-homes must be all (was some)"},
        KeepCase{"eq_true",
                 {"--keep-homes=true"},
                 std::nullopt,
                 "argument for --keep-homes must be all (was true)"},
        KeepCase{"given_twice",
                 {"--keep-homes", "--keep-homes=all"},
                 std::nullopt,
                 "Option 'keep-homes' given more than once"}),
    [](const testing::TestParamInfo<KeepCase>& row) { return row.param.name; });

TEST(KeepHomesOptionHelp, StandsAfterTheHarnessOptionsWithItsTextOnLinesOfItsOwn) {
  const Outcome outcome = run_with_option({"--help"});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_NE(outcome.out.find(
                "                        FDI_JUNIT_SUITE_NAME; default: the program's name)\n"
                "        --keep-homes[=all]\n"
                "                        Keep the home of each failing test (=all: "
                "of every\n"
                "                        test) instead of removing it, with the "
                "CLI's output\n"
                "                        beside it, and name it in the failure "
                "report\n\n"),
            std::string::npos)
      << outcome.out;
}

}  // namespace
}  // namespace suite_selftests
