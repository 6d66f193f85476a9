// Command-line errors, help and unsupported options: exact texts on stderr and exit status 101.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_tests.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

// One refused command line. The message is kept without the "error: " in front and the newline
// behind, which the test adds.
struct BadCommandLine {
  // These point to string literals, which live as long as the program, so GoogleTest may keep and
  // copy the rows freely.
  std::vector<const char*> args;
  std::string error;
};

// The message for a duration that cannot be read, with the given text repeated as it stands, so an
// empty value ends in "(was )". Durations that can be read but not used have other messages:
// "0h0s" adds up to 0, and 5124095576030432h is 18446744073709555200 seconds, more than the
// 18446744073709551615 that 64 bits hold, although the number of hours itself fits.
std::string stress_duration_format(const std::string& given) {
  return "argument for --stress-duration must be a number with a unit (h, m, s or ms), as in 90s, "
         "10m or 1h30m (was " +
         given + ")";
}

// Wrong syntax and numbers out of range share this message. "count:1" lacks the N and "1/2" the
// kind, while "count:0/3" and "count:4/3" are well formed but break 1 <= M <= N, and "hash:1/0"
// has an N for which no M would do.
std::string partition_format(const std::string& given) {
  return "argument for --partition must be count:M/N or hash:M/N, with numbers 1 <= M <= N (was " +
         given + ")";
}

// Adds nothing to GoogleTest's fixture; the class gives the suite its name and the type of its
// rows.
class CommandLineError : public testing::TestWithParam<BadCommandLine> {};

TEST_P(CommandLineError, WritesTheErrorOnStderrOnlyAndExits101) {
  const BadCommandLine& param = GetParam();
  // The bodies in shapes_table just return, so no failing test can be the source of the 101
  // expected below.
  const Outcome outcome = run_harness(param.args, shapes_table());
  EXPECT_EQ(outcome.exit_code, 101);
  // Empty output also shows that the command line is judged before the run prints its "running N
  // tests" header.
  EXPECT_EQ(outcome.out, "");
  // Comparing the whole stream proves that one error is reported even where a row holds several
  // mistakes.
  EXPECT_EQ(outcome.err, "error: " + param.error + "\n");
}

// The rows mix two kinds of error: words that cannot be split into options and values (unknown,
// missing value, repeated, unwanted value), and values that are split off but refused. Edge values
// sit just past a limit: 18446744073709551616 is 2^64, one more than a 64-bit seed holds. "Fail"
// is refused because case counts, and the two bytes of "\xc3\xa9" are named together, so short
// options are read by character and not by byte. The function at the end builds each test's name
// from its words; GoogleTest needs those names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Errors, CommandLineError,
    testing::Values(
        BadCommandLine{{"--bogus-flag"}, "Unrecognized option: 'bogus-flag'"},
        BadCommandLine{{"circle", "--bogus-flag=3"}, "Unrecognized option: 'bogus-flag'"},
        BadCommandLine{{"-x"}, "Unrecognized option: 'x'"},
        BadCommandLine{{"--test-threads", "0"}, "argument for --test-threads must not be 0"},
        BadCommandLine{{"--test-threads=0"}, "argument for --test-threads must not be 0"},
        BadCommandLine{{"--test-threads", "abc"},
                       "argument for --test-threads must be a number > 0 (error: invalid digit "
                       "found in string)"},
        BadCommandLine{{"--test-threads=-1"},
                       "argument for --test-threads must be a number > 0 (error: invalid digit "
                       "found in string)"},
        BadCommandLine{{"--test-threads", "99999999999999999999999"},
                       "argument for --test-threads must be a number > 0 (error: number too "
                       "large to fit in target type)"},
        BadCommandLine{{"--test-threads="},
                       "argument for --test-threads must be a number > 0 (error: cannot parse "
                       "integer from empty string)"},
        // As in getopts, the next word is the value even when it looks like an option.
        BadCommandLine{{"--test-threads", "--list"},
                       "argument for --test-threads must be a number > 0 (error: invalid digit "
                       "found in string)"},
        BadCommandLine{{"--test-threads"}, "Argument to option 'test-threads' missing"},
        BadCommandLine{{"--color="}, "argument for --color must be auto, always, or never (was )"},
        BadCommandLine{{"--skip"}, "Argument to option 'skip' missing"},
        BadCommandLine{{"--format", "bogus"},
                       "argument for --format must be pretty, terse, json or junit (was bogus)"},
        BadCommandLine{{"--color", "bogus"},
                       "argument for --color must be auto, always, or never (was bogus)"},
        BadCommandLine{{"--ignored", "--include-ignored"},
                       "the options --include-ignored and --ignored are mutually exclusive"},
        // Checks come in libtest's order: ignored modes, threads, colour, format.
        BadCommandLine{{"--format", "x", "--color", "y", "--test-threads", "0", "--ignored",
                        "--include-ignored"},
                       "the options --include-ignored and --ignored are mutually exclusive"},
        BadCommandLine{{"--format", "x", "--color", "y", "--test-threads", "0"},
                       "argument for --test-threads must not be 0"},
        BadCommandLine{{"--format", "x", "--color", "y"},
                       "argument for --color must be auto, always, or never (was y)"},
        BadCommandLine{{"--list", "--list"}, "Option 'list' given more than once"},
        BadCommandLine{{"-q", "--quiet"}, "Option 'quiet' given more than once"},
        BadCommandLine{{"--format", "pretty", "--format=terse"},
                       "Option 'format' given more than once"},
        BadCommandLine{{"--exact=yes"}, "Option 'exact' does not take an argument"},
        BadCommandLine{{"--shuffle-seed", "x7"},
                       "argument for --shuffle-seed must be a number (error: invalid digit found "
                       "in string)"},
        BadCommandLine{{"--shuffle-seed", "18446744073709551616"},
                       "argument for --shuffle-seed must be a number (error: number too large to "
                       "fit in target type)"},
        BadCommandLine{{"--shuffle-seed"}, "Argument to option 'shuffle-seed' missing"},
        // The seed is read before the ignored modes.
        BadCommandLine{{"--ignored", "--include-ignored", "--shuffle-seed="},
                       "argument for --shuffle-seed must be a number (error: cannot parse integer "
                       "from empty string)"},
        BadCommandLine{{"--report-time=yes"}, "Option 'report-time' does not take an argument"},
        BadCommandLine{{"--no-tests=Fail"},
                       "argument for --no-tests must be pass, warn or fail (was Fail)"},
        BadCommandLine{{"--no-tests"}, "Argument to option 'no-tests' missing"},
        BadCommandLine{{"--stress-count", "0"}, "argument for --stress-count must not be 0"},
        BadCommandLine{{"--stress-count=-2"},
                       "argument for --stress-count must be a number > 0 (error: invalid digit "
                       "found in string)"},
        BadCommandLine{{"--stress-count"}, "Argument to option 'stress-count' missing"},
        BadCommandLine{{"--stress-count", "2", "--stress-count", "3"},
                       "Option 'stress-count' given more than once"},
        BadCommandLine{{"--stress-duration", "1m", "--stress-count", "3"},
                       "the options --stress-count and --stress-duration are mutually exclusive"},
        // A bare number would leave its unit to a guess.
        BadCommandLine{{"--stress-duration", "90"}, stress_duration_format("90")},
        BadCommandLine{{"--stress-duration", "1.5s"}, stress_duration_format("1.5s")},
        BadCommandLine{{"--stress-duration", "10 m"}, stress_duration_format("10 m")},
        BadCommandLine{{"--stress-duration", "m"}, stress_duration_format("m")},
        BadCommandLine{{"--stress-duration", "2d"}, stress_duration_format("2d")},
        BadCommandLine{{"--stress-duration", "-1s"}, stress_duration_format("-1s")},
        BadCommandLine{{"--stress-duration="}, stress_duration_format("")},
        BadCommandLine{{"--stress-duration", "0h0s"},
                       "argument for --stress-duration must not be 0"},
        BadCommandLine{{"--stress-duration", "99999999999999999999s"},
                       "argument for --stress-duration is too long (was 99999999999999999999s)"},
        BadCommandLine{{"--stress-duration", "5124095576030432h"},
                       "argument for --stress-duration is too long (was 5124095576030432h)"},
        BadCommandLine{{"--retries", "x"},
                       "argument for --retries must be a number (error: invalid digit found in "
                       "string)"},
        BadCommandLine{{"--retries=-1"},
                       "argument for --retries must be a number (error: invalid digit found in "
                       "string)"},
        BadCommandLine{{"--retries"}, "Argument to option 'retries' missing"},
        BadCommandLine{{"--fail-on-flaky=yes"}, "Option 'fail-on-flaky' does not take an argument"},
        BadCommandLine{{"--partition", "count:0/3"}, partition_format("count:0/3")},
        BadCommandLine{{"--partition", "count:4/3"}, partition_format("count:4/3")},
        BadCommandLine{{"--partition", "hash:1/0"}, partition_format("hash:1/0")},
        BadCommandLine{{"--partition", "slice:1/2"}, partition_format("slice:1/2")},
        BadCommandLine{{"--partition", "count:1"}, partition_format("count:1")},
        BadCommandLine{{"--partition", "1/2"}, partition_format("1/2")},
        BadCommandLine{{"--partition", "count:/2"}, partition_format("count:/2")},
        BadCommandLine{{"--partition", "hash:a/2"}, partition_format("hash:a/2")},
        BadCommandLine{{"--partition=count:1/2/3"}, partition_format("count:1/2/3")},
        BadCommandLine{{"--partition"}, "Argument to option 'partition' missing"},
        BadCommandLine{{"--junit-suite-name="},
                       "argument for --junit-suite-name must not be empty"},
        BadCommandLine{{"--ensure-time"},
                       "the option `--ensure-time` is not supported by this test harness"},
        BadCommandLine{{"--exclude-should-panic"},
                       "the option `--exclude-should-panic` is not supported by this test harness"},
        BadCommandLine{{"--force-run-in-process"},
                       "the option `--force-run-in-process` is not supported by this test harness"},
        BadCommandLine{{"--bench"}, "the option `--bench` is not supported by this test harness"},
        BadCommandLine{{"--logfile", "x.log"},
                       "the option `--logfile` is not supported by this test harness"},
        // Words are read as getopts reads them: "---" names the option "-", letters go
        // together up to one that takes the rest of the word, a flag takes no "=VALUE" (not even
        // an empty one), and a value is the next word as it stands.
        BadCommandLine{{"circle", "---"}, "Unrecognized option: '-'"},
        BadCommandLine{{"-qx"}, "Unrecognized option: 'x'"},
        BadCommandLine{{"-q\xc3\xa9"}, "Unrecognized option: '\xc3\xa9'"},
        BadCommandLine{{"-Zbogus"}, "Unrecognized option to `Z`"},
        BadCommandLine{{"--exact="}, "Option 'exact' does not take an argument"},
        BadCommandLine{{"--no-tests", "--logfile="},
                       "argument for --no-tests must be pass, warn or fail (was --logfile=)"},
        // Options given twice are told in libtest's order of options, where help comes first.
        BadCommandLine{{"-qh", "-hq"}, "Option 'help' given more than once"},
        // A one-letter name after "--" is that letter: errors name it as written, a repeat by
        // its long name.
        BadCommandLine{{"--h=x"}, "Option 'h' does not take an argument"},
        BadCommandLine{{"--Z"}, "Argument to option 'Z' missing"},
        BadCommandLine{{"--Z=bogus"}, "Unrecognized option to `Z`"},
        BadCommandLine{{"--q", "-q"}, "Option 'quiet' given more than once"},
        BadCommandLine{{"circle", "--x"}, "Unrecognized option: 'x'"}),
    [](const testing::TestParamInfo<BadCommandLine>& row) { return param_name(row.param.args); });

// One accepted command line and the complete stdout it must give. Each row asks for a listing, so
// its selection shows without a test being run.
struct GoodCommandLine {
  std::vector<const char*> args;
  std::string listing;
};

// A fixture of its own, since a parameterized suite has one row type and these rows carry a
// listing instead of an error.
class CommandLineForm : public testing::TestWithParam<GoodCommandLine> {};

TEST_P(CommandLineForm, SelectsAsGetoptsReadsIt) {
  const Outcome outcome = run_harness(GetParam().args, shapes_table());
  // An option that was misread would show here as an error, before the listing is compared.
  EXPECT_EQ(outcome.err, "");
  // Every row asks for quiet output in some spelling, and the expected text is the test lines
  // alone, with no count after them.
  EXPECT_EQ(outcome.out, GetParam().listing);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineForm,
    testing::Values(
        // Letters together, the last one's value attached.
        GoodCommandLine{{"--list", "-qZunstable-options", "circle"}, "circle_area: test\n"},
        // "--q" is -q and "--Z V" is -Z V.
        GoodCommandLine{{"--list", "--q", "--Z", "unstable-options", "circle"},
                        "circle_area: test\n"},
        // "-" is a filter, and so is every word after "--".
        GoodCommandLine{{"-q", "--list", "-", "line"}, "line_length: test\n"},
        GoodCommandLine{{"-q", "--list", "--", "-h", "--exact", "point"}, "point_distance: test\n"},
        GoodCommandLine{{"--skip=square", "-q", "--list", "--skip", "todo"},
                        "circle_area: test\nline_length: test\npoint_distance: test\n"
                        "polygon_perimeter: test\n"}),
    [](const testing::TestParamInfo<GoodCommandLine>& row) { return param_name(row.param.args); });

// Help is answered after the words are split but before the values are checked.
TEST(Help, PrintsOurUsageOnStdoutAndExitsZero) {
  for (const char* flag : {"-h", "--help", "--h"}) {
    // The thread count of 0 is an error on any other command line, as the rows above show; here it
    // must not keep the usage from being printed. The filter must not start a run either.
    const Outcome outcome = run_harness({"circle", flag, "--test-threads", "0"}, shapes_table());
    EXPECT_EQ(outcome.exit_code, 0) << flag;
    EXPECT_EQ(outcome.err, "") << flag;
    // Only the beginning is compared, so options can be added to the usage without a change here.
    EXPECT_TRUE(outcome.out.starts_with(
        "Usage: ./file_drop_integration [OPTIONS] [FILTERS...]\n\nOptions:\n"))
        << outcome.out;
    // Only what is supported is listed.
    EXPECT_NE(outcome.out.find("--test-threads n_threads"), std::string::npos);
    EXPECT_NE(outcome.out.find("--shuffle-seed SEED"), std::string::npos);
    // This option is known to the parser, but only to be refused with a message of its own, so the
    // usage must not offer it.
    EXPECT_EQ(outcome.out.find("--ensure-time"), std::string::npos);
    // The letter is accepted, as the forms above show, and is still left out of the usage.
    EXPECT_EQ(outcome.out.find("-Z"), std::string::npos);
  }
}

// The opposite of the case above: an unknown option is found while the words are split, which
// comes before help is looked at. Together the two tests fix the order as words, then help, then
// values.
TEST(Help, AnUnknownOptionStillWins) {
  const Outcome outcome = run_harness({"--help", "--bogus-flag"}, shapes_table());
  EXPECT_EQ(outcome.exit_code, 101);
  // The usage must not be printed ahead of the error.
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "error: Unrecognized option: 'bogus-flag'\n");
}

}  // namespace
}  // namespace harness_selftests
