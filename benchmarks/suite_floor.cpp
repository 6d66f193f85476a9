// The floor of the suite's cost: its live tests called directly, one after another (--serial) or
// side by side on as many threads as the suite would use, with nothing around them: no command
// line, no reports, no sweep of stale homes, no interrupt clean-up. Exits 1 when a test fails.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include "file_drop_fixtures.hpp"

namespace {

std::vector<harness::TestFn> live_tests() {
  std::vector<harness::TestFn> tests;
  for (const harness::TestDescAndFn& test : file_drop::registry) {
    if (!test.desc.ignore) {
      tests.push_back(test.fn);
    }
  }
  return tests;
}

}  // namespace

int main(int argc, char** argv) {
  const bool serial = argc > 1 && std::string_view(argv[1]) == "--serial";
  const std::vector<harness::TestFn> tests = live_tests();
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (std::size_t i = next++; i < tests.size(); i = next++) {
      try {
        tests[i]();
      } catch (...) {
        failed = true;
      }
    }
  };
  if (serial) {
    work();
  } else {
    const std::size_t count =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, tests.size());
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < count; ++i) {
      threads.emplace_back(work);
    }
  }
  if (failed) {
    std::cerr << "a test failed\n";
    return 1;
  }
  return 0;
}
