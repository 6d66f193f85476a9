// The suite's own process out of its CLI's reach: a CLI of an ordinary user cannot open the
// suite's outputs anew through /proc/<suite>/fd.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "runner/invocation.hpp"
#include "scripted_zandle/confinement.hpp"
#include "suite_run.hpp"
#include "support/temp_dir.hpp"

namespace scenarios_selftests {
namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;
constexpr const char* setpriv = "/usr/bin/setpriv";

// Runs of the suite as an ordinary user: as nobody when this is root (root may open any
// process's descriptors), else as this user, with the suite's output in <tmp>/report.txt, a file
// of that user.
class OwnProcess : public SuiteRunTest {
 protected:
  void SetUp() override {
    if (as_root_ && !fs::exists(setpriv)) {
      GTEST_SKIP() << "running as root without " << setpriv << " to run the suite as nobody";
    }
    if (as_root_) {
      ASSERT_EQ(::chown(tmp_.path().c_str(), nobody, nobody), 0);
    }
  }

  // The suite's exit status, or nothing when nobody cannot run it where it was built.
  std::optional<std::int32_t> run_suite_as_user(std::string_view mode, std::string_view test) {
    constexpr const char* to_report = R"(exec "$0" "$@" >report.txt 2>&1)";
    runner::Invocation suite =
        as_root_ ? wrapped_suite_invocation(setpriv,
                                            {"--reuid=65534", "--regid=65534", "--clear-groups",
                                             "/bin/sh", "-c", to_report},
                                            mode, "", tmp_.path().string())
                 : wrapped_suite_invocation("/bin/sh", {"-c", to_report}, mode, "",
                                            tmp_.path().string());
    const runner::CapturedRun run = suite.current_dir(tmp_.path()).args({"--exact", test}).run();
    if (as_root_ && (run.exit_code == 126 || run.exit_code == 127)) {
      ADD_FAILURE() << "nobody cannot run the suite where it was built: " << run.err;
      return std::nullopt;
    }
    return run.exit_code;
  }

  std::string report() const { return read_bytes(tmp_.path() / "report.txt"); }

 private:
  const suite::TempDir tmp_{"own_process_test-"};
  const bool as_root_ = ::geteuid() == 0;
};

// The CLI opens /proc/<suite>/fd/1 and 2 for writing, with O_TRUNC, as it could to write on the
// suite's terminal or truncate its redirected report; both opens are refused, though the report
// is a file the CLI's user may write.
TEST_F(OwnProcess, ACliOfAnOrdinaryUserCannotOpenTheSuitesOutputsThroughProc) {
  const std::optional<std::int32_t> status =
      run_suite_as_user("writes-to-suite-outputs+exit-1", "sollo_download_appends_pending_commune");
  const std::string text = report();
  EXPECT_EQ(status, 101) << text;
  EXPECT_TRUE(text.starts_with("\nrunning 1 test\n")) << text;
  EXPECT_EQ(text.find(scripted_zandle::effects::suite_outputs_text), std::string::npos) << text;
  EXPECT_NE(text.find("/fd/1: Permission denied\n"), std::string::npos) << text;
  EXPECT_NE(text.find("/fd/2: Permission denied\n"), std::string::npos) << text;
}

// The spool reader, a process of the same user, still reads what the suite hands it.
TEST_F(OwnProcess, TheSpoolIsReadAsAnOrdinaryUser) {
  const std::optional<std::int32_t> status =
      run_suite_as_user("correct", "scan_emits_file_drop_event");
  EXPECT_EQ(status, 0) << report();
}

}  // namespace
}  // namespace scenarios_selftests
