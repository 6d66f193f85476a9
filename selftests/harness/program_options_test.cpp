// Options a program adds: parsed with the harness's own, handed to the program before any test,
// listed in --help, and refused in the harness's words.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_tests.hpp"
#include "harness/program_options.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

using harness::OptionTakes;
using harness::OptionUse;
using harness::ProgramOption;

/// What the program's handlers were told, one entry per call, "name" or "name=value" for an
/// option given, nothing for one that was not.
struct Recorder {
  // Entries are appended as the handlers are called, so comparing the whole vector checks the
  // order and number of calls too. Three empty strings mean three handlers were called with their
  // options not given, which differs from no call.
  std::vector<std::string> calls;

  // The returned handler holds a pointer to this Recorder, which must therefore stay alive and in
  // place until the run is over. The name is copied because the parameter may refer to a
  // temporary.
  auto handler(const std::string& name) {
    return [this, name](const OptionUse& use) -> std::optional<std::string> {
      // A value that is present but empty keeps its equals sign, so `--seed-dir=` is recorded as
      // "seed-dir=" while a bare `--keep` is recorded as "keep".
      calls.push_back(!use.given ? "" : use.value ? name + "=" + *use.value : name);
      // A returned string refuses the option and becomes the text of the run's error, while
      // nullopt accepts it. The call is recorded before this check, and a bare `--keep` passes
      // because it has no value to compare.
      if (name == "keep" && use.value && *use.value != "all") {
        return "argument for --keep must be all (was " + *use.value + ")";
      }
      return std::nullopt;
    };
  }

  /// One option of each kind.
  std::vector<ProgramOption> options() {
    // The order here fixes the order of the expected entries in UseCase::calls, so moving an
    // option means reordering those rows.
    return {
        {"slow", OptionTakes::nothing, "", "Run the slow checks too", handler("slow")},
        {"seed-dir", OptionTakes::value, "DIR", "Copy DIR into each fixture", handler("seed-dir")},
        {"keep", OptionTakes::optional_value, "all", "Keep what failing tests made",
         handler("keep")}};
  }
};

struct UseCase {
  std::vector<const char*> args;
  /// What each option's handler got, in the order slow, seed-dir, keep.
  std::vector<std::string> calls;
  /// How many of the shapes' tests the run selected.
  int selected;
};

// The fixture holds no state. Each test body builds its own Recorder, so one row's calls cannot
// show up in the next.
class ProgramOptionUse : public testing::TestWithParam<UseCase> {};

TEST_P(ProgramOptionUse, ReachesItsHandlerAsGiven) {
  Recorder recorder;
  const Outcome outcome = run_harness(GetParam().args, shapes_table(), recorder.options());
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(recorder.calls, GetParam().calls);
  // The text stops before the plural "s", so it fits both "running 1 test" and "running 10 tests".
  // The space after the number keeps a count of 1 from matching 10.
  EXPECT_NE(outcome.out.find("running " + std::to_string(GetParam().selected) + " test"),
            std::string::npos)
      << outcome.out;
}

// Rows without a filter select all 10 shapes, and `circle` selects 1. In the last row `--slow` is
// still read as an option, but `--keep` comes after "--" and so its handler records "". The
// arguments also make the row's test name, which must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Forms, ProgramOptionUse,
    testing::Values(UseCase{{}, {"", "", ""}, 10},
                    UseCase{{"--slow", "--keep", "--seed-dir", "fixtures"},
                            {"slow", "seed-dir=fixtures", "keep"},
                            10},
                    // A value option takes the next word whatever it looks like, or one after
                    // "=", empty included.
                    UseCase{{"--seed-dir", "--slow"}, {"", "seed-dir=--slow", ""}, 10},
                    UseCase{{"--seed-dir="}, {"", "seed-dir=", ""}, 10},
                    UseCase{{"--keep=all"}, {"", "", "keep=all"}, 10},
                    // An optional value is only ever attached: the next word is a filter.
                    UseCase{{"--keep", "circle"}, {"", "", "keep"}, 1},
                    // Options and filters mix; after "--" every word is a filter.
                    UseCase{{"circle", "--slow", "--", "--keep"}, {"slow", "", ""}, 1}),
    [](const testing::TestParamInfo<UseCase>& row) { return param_name(row.param.args); });

TEST(ProgramOptionHandler, IsHandedOverForAListingAndBeforeTheFirstTestNeverForHelp) {
  // Both flags are static so that the lambdas below can use them without capturing anything.
  static bool handled = false;
  static bool handled_before_test = false;
  // The test body copies the handler's flag at the moment it runs, which turns the order of the
  // two calls into a value that can be checked afterwards.
  static const harness::TestDescAndFn table[] = {
      {{"only_test", false, std::nullopt}, [] { handled_before_test = handled; }}};
  const ProgramOption options[] = {{"slow", OptionTakes::nothing, "", "Slow", [](const OptionUse&) {
                                      handled = true;
                                      return std::optional<std::string>{};
                                    }}};
  for (const char* mode : {"--list", "--help", "--bogus"}) {
    // Without this reset the call made for `--list` would still be visible when `--help` and
    // `--bogus` are checked.
    handled = false;
    (void)run_harness({mode}, table, options);
    // One comparison covers both outcomes: the handler must have been called for `--list` and must
    // not have been for the other two modes.
    EXPECT_EQ(handled, std::string_view(mode) == "--list") << mode;
  }
  handled = false;
  const Outcome outcome = run_harness({}, table, options);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  // Checking `handled` itself would not be enough, since it would also be true had the handler
  // been called after the test.
  EXPECT_TRUE(handled_before_test);
}

TEST(ProgramOptionHelp, FollowsTheHarnessOptionsInLibtestsLayout) {
  // The names are chosen for their widths. Descriptions start at column 24: `--seed-dir DIR` ends
  // at column 22 and just fits, while `--without-the-network` ends at 29 and pushes its
  // description to the next line.
  const ProgramOption options[] = {
      {"slow", OptionTakes::nothing, "", "Run the slow checks too", {}},
      {"without-the-network", OptionTakes::nothing, "", "Leave out tests that need it", {}},
      {"seed-dir", OptionTakes::value, "DIR", "Copy DIR into each fixture", {}},
      {"keep",
       OptionTakes::optional_value,
       "all",
       "Keep what each failing test made (=all: of every test) instead of removing it, and name "
       "it in the failure report\nA second line, wrapped on its own when it is longer than the "
       "width",
       {}}};
  const Outcome outcome = run_harness({"--help", "--keep=bogus"}, shapes_table(), options);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  // This is the last line of the harness's own options and marks where the program's begin. An
  // option added after it, or a change to its wording, has to be followed here.
  const std::string last_own =
      "                        FDI_JUNIT_SUITE_NAME; default: the program's name)\n";
  const std::size_t start = outcome.out.find(last_own);
  const std::size_t end = outcome.out.find("\n\nThe FILTER string");
  // These two must be ASSERTs: with either position at npos, the arithmetic in the substr call
  // below would be meaningless.
  ASSERT_NE(start, std::string::npos) << outcome.out;
  ASSERT_NE(end, std::string::npos) << outcome.out;
  // The slice starts right after the harness's last line and stops before the two newlines that
  // lead into the FILTER paragraph. The newline ending the last option is still part of it.
  EXPECT_EQ(outcome.out.substr(start + last_own.size(), end - start - last_own.size()),
            R"(        --slow          Run the slow checks too
        --without-the-network 
                        Leave out tests that need it
        --seed-dir DIR  Copy DIR into each fixture
        --keep[=all]    Keep what each failing test made (=all: of every test)
                        instead of removing it, and name it in the failure
                        report
                        A second line, wrapped on its own when it is longer
                        than the width
)");
}

struct BadUse {
  std::vector<const char*> args;
  // Holds the message without the "error: " prefix and the final newline, which the test adds.
  std::string error;
};

class ProgramOptionError : public testing::TestWithParam<BadUse> {};

TEST_P(ProgramOptionError, EndsTheRunBeforeAnyTestAsTheHarnessesOwnDo) {
  Recorder recorder;
  const Outcome outcome = run_harness(GetParam().args, shapes_table(), recorder.options());
  EXPECT_EQ(outcome.exit_code, 101);
  // Even the "running" header is absent, so the command line was refused before the report began.
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "error: " + GetParam().error + "\n");
}

// `--kee` shows that a shortened name is not completed to `--keep`. The last row has two faults,
// and just the harness's own is reported, so the program's handler does not get to speak first.
INSTANTIATE_TEST_SUITE_P(
    Errors, ProgramOptionError,
    testing::Values(BadUse{{"--slow=yes"}, "Option 'slow' does not take an argument"},
                    BadUse{{"--seed-dir"}, "Argument to option 'seed-dir' missing"},
                    BadUse{{"--keep", "--keep=all"}, "Option 'keep' given more than once"},
                    BadUse{{"--kee"}, "Unrecognized option: 'kee'"},
                    // The program's own message.
                    BadUse{{"--keep=some"}, "argument for --keep must be all (was some)"},
                    // The harness's checks come first.
                    BadUse{{"--keep=some", "--test-threads=0"},
                           "argument for --test-threads must not be 0"}),
    [](const testing::TestParamInfo<BadUse>& row) { return param_name(row.param.args); });

struct BadDeclaration {
  // A list, because a name declared twice takes two entries to show.
  std::vector<const char*> names;
  std::string error;
};

class ProgramOptionDeclaration : public testing::TestWithParam<BadDeclaration> {};

TEST_P(ProgramOptionDeclaration, ThatCannotBeParsedEndsEveryRunEvenForHelp) {
  std::vector<ProgramOption> options;
  for (const char* name : GetParam().names) {
    // No handler is needed, since the run has to end on the name alone.
    options.push_back({name, OptionTakes::nothing, "", "An option", {}});
  }
  // `--help` would otherwise exit with 0, so 101 shows that the declarations are checked before
  // help is printed.
  const Outcome outcome = run_harness({"--help"}, shapes_table(), options);
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "error: " + GetParam().error + "\n");
}

// The empty name gets the message about permitted characters and not the one about length, so the
// character check comes first. "x" passes that check and fails on its length.
INSTANTIATE_TEST_SUITE_P(
    Declarations, ProgramOptionDeclaration,
    testing::Values(
        BadDeclaration{{"list"}, "the program's option --list is one of the harness's own"},
        BadDeclaration{{"slow", "slow"}, "the program's option --slow is declared twice"},
        BadDeclaration{{"-slow"},
                       "the program's option name \"-slow\" must be letters, digits and dashes, "
                       "not starting with a dash"},
        BadDeclaration{{"keep=all"},
                       "the program's option name \"keep=all\" must be letters, digits and "
                       "dashes, not starting with a dash"},
        BadDeclaration{{"x"}, "the program's option name \"x\" must be longer than one character"},
        BadDeclaration{{""},
                       "the program's option name \"\" must be letters, digits and dashes, not "
                       "starting with a dash"}),
    [](const testing::TestParamInfo<BadDeclaration>& row) { return param_name(row.param.names); });

}  // namespace
}  // namespace harness_selftests
