// A tiny test program whose main hands its table to the harness, for the process-level test.
#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "harness/check.hpp"
#include "harness/harness.hpp"

namespace {

void passes() {}

// Sleeps for TINY_SUITE_SLEEP_MS milliseconds (none when unset), so that a run can be watched.
void sleeps() {
  const char* millis = std::getenv("TINY_SUITE_SLEEP_MS");  // NOLINT(concurrency-mt-unsafe)
  if (millis != nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(millis)));
  }
}

void fails() {
  FDI_CHECK_EQ(1, 2, "one is not two");
}

constexpr std::array tests{
    harness::TestDescAndFn{{"fails", false, std::nullopt}, fails},
    harness::TestDescAndFn{{"passes", false, std::nullopt}, passes},
    harness::TestDescAndFn{{"sleeps", false, std::nullopt}, sleeps},
};

}  // namespace

int main(int argc, char** argv) {
  return harness::test_main(argc, argv, tests);
}
