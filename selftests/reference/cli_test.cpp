// The command line of the binary: usage errors, help, version and the errors of a bad setting.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"

namespace reference_selftests {
namespace {

using reference_selftests::Home;

// The longest agent name whose drop "<agent>-commune.md" still fits in a 255-byte file name.
const std::string longest_agent(244, 'n');
// "-commune.md" has 11 characters, so 244 + 11 = 255 just fits and 245 + 11 = 256 does not.
const std::string too_long_agent = longest_agent + "n";

TEST(CommandLine, UsageErrorsExitTwoWithUsageAndCreateNothing) {
  const struct {
    std::vector<std::string> args;
    std::string_view problem;  // in the first line of stderr
  } cases[] = {
      {{}, "subcommand"},
      {{"bogus"}, "unknown command \"bogus\""},
      {{"poll", "a", "lisen"}, "unknown command \"lisen\""},
      {{"poll", "a"}, "subcommand"},
      {{"poll", "a", "listen", "--setup", "--bogus"}, "--bogus"},
      {{"poll", "a", "listen", "--setup", "extra"}, "extra"},
      {{"poll", "a", "listen", "--setup", "--timeout"}, "--timeout"},
      {{"poll", "a", "listen", "--setup", "--timeout", "abc"}, "--timeout"},
      {{"poll", "a", "listen", "--setup", "--pulse-interval", "-1"}, "--pulse-interval"},
      {{"poll", "a", "listen", "--setup", "--timeout", "1e3"}, "--timeout"},
      {{"poll", "", "listen", "--setup"}, "empty"},
      {{"poll", ".", "listen", "--setup"}, "path component"},
      {{"poll", "..", "listen", "--setup"}, "path component"},
      {{"poll", "../escape", "listen", "--setup"}, "letters"},
      {{"poll", "a/b", "listen", "--setup"}, "letters"},
      {{"live"}, "subcommand"},
      {{"live", "sollo-download"}, "agent"},
      {{"live", "sollo-download", "a", "b"}, "not expected: b"},
      {{"live", "sollo-download", ".."}, "path component"},
      {{"live", "sollo-download", "a b"}, "letters"},
      // One character more than fits in the drops' file names, and far more than that.
      {{"poll", too_long_agent, "listen", "--setup", "--timeout", "0"},
       "245 characters long; at most 244"},
      {{"poll", std::string(300, 'a'), "listen", "--setup", "--timeout", "0"}, "300 characters"},
      {{"live", "sollo-download", too_long_agent}, "245 characters long; at most 244"},
  };
  for (const auto& c : cases) {
    // A fresh home for each case, so that a file left behind is traced to the command line that
    // made it.
    const Home home;
    auto invocation = home.zandle({});
    invocation.args(c.args);
    const runner::CapturedRun run = invocation.run();

    // Without a newline, find gives npos and substr then takes the whole text.
    const std::string first_line = run.err.substr(0, run.err.find('\n'));
    SCOPED_TRACE(testing::PrintToString(c.args) + " stderr=" + run.err);
    EXPECT_EQ(run.exit_code, 2);
    // rfind from position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(first_line.rfind("zandle: ", 0), 0u);
    // The problem is looked for in the first line alone, because the usage text further down could
    // contain an option such as "--timeout" whatever the error was.
    EXPECT_NE(first_line.find(c.problem), std::string::npos);
    EXPECT_NE(run.err.find("Usage: zandle"), std::string::npos);
    EXPECT_EQ(run.out, "");
    // Neither the suite's home nor anything in the working directory may appear: arguments have to
    // be checked before the first directory or spool is made.
    EXPECT_FALSE(std::filesystem::exists(home.vrk()));
    EXPECT_EQ(reference_selftests::tree(home.work()), std::vector<std::string>{});
  }
}

TEST(CommandLine, HelpAndVersionGoToStdoutWithExitZero) {
  // One home serves all cases here, since none of them may write to it. The check after the loop
  // covers them together.
  const Home home;
  const struct {
    std::vector<std::string> args;
    // Fragments that must each occur somewhere in the output, so the rest of the help text can
    // change freely.
    std::vector<std::string_view> shown;
  } cases[] = {
      {{"--version"}, {"zandle "}},
      {{"--help"}, {"Usage: zandle", "poll", "live"}},
      {{"poll", "a", "listen", "--help"}, {"--setup", "--timeout SECS", "--pulse-interval SECS"}},
      {{"live", "sollo-download", "--help"}, {"Usage: zandle live sollo-download"}},
  };
  for (const auto& c : cases) {
    auto invocation = home.zandle({});
    invocation.args(c.args);
    const runner::CapturedRun run = invocation.run();
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    for (const std::string_view text : c.shown) {
      EXPECT_NE(run.out.find(text), std::string::npos) << text << " in " << run.out;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(home.vrk()));
}

TEST(CommandLine, WithoutVrkHomeOrHomeBothCommandsFailClearly) {
  const Home home;
  for (const auto& args : {std::vector<std::string>{"poll", "a", "listen", "--setup"},
                           std::vector<std::string>{"live", "sollo-download", "a"}}) {
    auto invocation = home.zandle({});
    // Both variables are set to empty text, not removed, and the expected message says that an
    // empty value counts as not set.
    invocation.env("VRK_HOME", "").env("HOME", "").args(args);
    const runner::CapturedRun run = invocation.run();
    // The code is 1 and not the 2 of a usage error: the command line is fine, its surroundings are
    // not.
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("neither VRK_HOME nor HOME is set"), std::string::npos) << run.err;
  }
  // Only the working directory is left under the root, so neither command created anything before
  // it failed.
  EXPECT_EQ(reference_selftests::tree(home.root()), std::vector<std::string>{"work"});
}

TEST(CommandLine, WithoutVrkHomeTheSuiteHomeIsDotVrkInHome) {
  const Home home;
  auto invocation = home.zandle({"poll", "a", "listen", "--setup", "--timeout", "0"});
  // With VRK_HOME empty the listener has to fall back to HOME. The spool is then expected at the
  // same path that home.spool gives for the other tests.
  invocation.env("VRK_HOME", "");
  // A timeout of 0 lets the listener set up its spool and end at once with 124, its code for a
  // timeout.
  EXPECT_EQ(invocation.run().exit_code, 124);
  EXPECT_TRUE(std::filesystem::exists(home.spool("a")));
}

TEST(CommandLine, ListenerWithoutSetupNeedsAnExistingSpool) {
  const Home home;
  // This run must come first, while there is no spool yet. It has to fail, name the missing option
  // and create nothing.
  const runner::CapturedRun run = home.zandle({"poll", "a", "listen", "--timeout", "0"}).run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("--setup"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(home.vrk()));

  // Asserted, because the next run without --setup can succeed only if this one has made the
  // spool.
  ASSERT_EQ(home.zandle({"poll", "a", "listen", "--setup", "--timeout", "0"}).run().exit_code, 124);
  EXPECT_EQ(home.zandle({"poll", "a", "listen", "--timeout", "0"}).run().exit_code, 124);
}

TEST(CommandLine, TheLongestAgentNameWorksForBothCommands) {
  const Home home;
  // Written before the listener starts, since with a timeout of 0 it has no later chance to find
  // the drop.
  reference_selftests::write_file(home.drop(longest_agent, "commune"), "hello");

  const runner::CapturedRun listen =
      home.zandle({"poll", longest_agent, "listen", "--setup", "--timeout", "0"}).run();
  EXPECT_EQ(listen.exit_code, 124) << listen.err;
  EXPECT_EQ(reference_selftests::spool_bodies(home.spool(longest_agent)).size(), 1u);

  const runner::CapturedRun download = home.zandle({"live", "sollo-download", longest_agent}).run();
  EXPECT_EQ(download.exit_code, 0) << download.err;
  // The download writes the same text to the context file and to standard output, so the longest
  // name must fit there as well.
  EXPECT_EQ(reference_selftests::read_file(home.context(longest_agent)), download.out);
}

// Every command's last word on stdout is checked: a lost end line or context is a failure.
TEST(CommandLine, AFailedWriteToStandardOutputIsAnError) {
  // One case for each kind of ending: pulse, timeout and download.
  const struct {
    std::vector<std::string> args;
    std::string_view end;  // what the run would have printed
  } cases[] = {
      {{"poll", "a", "listen", "--setup", "--pulse-interval", "0"}, "PULSE_TRIGGER"},
      {{"poll", "a", "listen", "--setup", "--timeout", "0"}, "TIMEOUT"},
      {{"live", "sollo-download", "a"}, "the pending commune"},
  };
  for (const auto& c : cases) {
    const Home home;
    // Gives the download a pending commune to print. The two listener cases work without it.
    reference_selftests::write_file(home.drop("a", "commune"), "pending");
    // /dev/full fails each write with ENOSPC, which is where the "No space left on device" in the
    // expected message comes from.
    auto invocation = home.zandle_with_stdout("/dev/full", {});
    invocation.args(c.args);
    const runner::CapturedRun run = invocation.run();

    // The lost output cannot be captured, so this text serves only to label the case.
    SCOPED_TRACE(c.end);
    // The failed write overrides the code the run would otherwise have ended with, such as 124 for
    // the timeout.
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(
        run.err.find("zandle: error: cannot write to standard output: No space left on device"),
        std::string::npos)
        << run.err;
  }
}

}  // namespace
}  // namespace reference_selftests
