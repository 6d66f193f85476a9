// Report streams that refuse every write, in-process: the run stops, and the failure reaches the
// exit status also when only standard error refused.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "fake_tests.hpp"
#include "harness/harness.hpp"

namespace harness_selftests {
namespace {

// A stream buffer that takes nothing, as a full disk does.
class RefusingBuf final : public std::streambuf {
 protected:
  int_type overflow(int_type /*ch*/) override { return traits_type::eof(); }
  std::streamsize xsputn(const char* /*data*/, std::streamsize /*count*/) override { return 0; }
};

std::atomic<int> bodies_run{0};

void counted() {
  ++bodies_run;
}

void leaks() {
  ++bodies_run;
  harness::mark(leak_mark, "a process it left behind held its output open");
}

constexpr std::array counted_tests{
    harness::TestDescAndFn{{"a_counted", false, std::nullopt}, counted},
    harness::TestDescAndFn{{"b_counted", false, std::nullopt}, counted},
};
constexpr std::array leaky_tests{
    harness::TestDescAndFn{{"leaks", false, std::nullopt}, leaks},
};

const std::vector<const char*> serial{"./file_drop_integration", "--test-threads", "1"};

// The header cannot be written, so no test starts; the error names the stream.
TEST(UnwritableReportStream, NoTestStartsOnceTheReportCannotBeWritten) {
  bodies_run = 0;
  RefusingBuf refusing;
  std::ostream out(&refusing);
  std::ostringstream err;
  EXPECT_EQ(harness::test_main(serial, counted_tests, out, err), 101);
  EXPECT_EQ(bodies_run, 0);
  EXPECT_EQ(err.str(), "error: could not write to standard output: write failed\n");
}

// A passing test whose LEAK line cannot go to stderr: the report is whole, the run fails.
TEST(UnwritableReportStream, ARefusedStderrLineFailsAPassingRun) {
  bodies_run = 0;
  std::ostringstream out;
  RefusingBuf refusing;
  std::ostream err(&refusing);
  EXPECT_EQ(harness::test_main(serial, leaky_tests, out, err), 101);
  EXPECT_EQ(bodies_run, 1);
  EXPECT_NE(out.str().find("test result: ok. 1 passed;"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace harness_selftests
