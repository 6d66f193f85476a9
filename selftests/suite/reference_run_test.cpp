// A green run against the bundled reference zandle looks green: the two tests whose listener is
// right to keep listening until its limit end there without a TIMEOUT line, and --report-time
// paints none of their times red or yellow.
#include <gtest/gtest.h>

#include <string>

#include "suite_process.hpp"

namespace suite_selftests {
namespace {

TEST(ReferenceRun, ListenersThatRunToTheirExpectedEndLookGreen) {
  const SuiteRun run =
      run_scripted_suite({{"ZANDLE_EXECUTABLE", REFERENCE_ZANDLE}, {"TERM", "xterm"}},
                         {"--report-time", "--color", "always", "--test-threads", "2", "stale"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::string ok = "\x1b[32mok\x1b(B\x1b[m";
  for (const std::string name : {"listener_emits_init_stale_signoff_status_for_stale_file",
                                 "stale_signoff_md_does_not_kill_fresh_live_start"}) {
    // The time follows uncoloured: " <15.0…s>".
    EXPECT_NE(run.out.find("test " + name + " ... " + ok + " <15."), std::string::npos) << run.out;
  }
  EXPECT_NE(run.out.find("2 passed; 0 failed"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace suite_selftests
