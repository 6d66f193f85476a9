// The leak marks of the test running on each thread.
#include "harness/leak.hpp"

#include <utility>

#include "leak_marks.hpp"
#include "stress_stats.hpp"

namespace harness {

namespace {

// Each thread has its own list, so no lock is needed, but a mark made on a helper thread does not
// reach the test's thread.
thread_local std::vector<std::string> marks;

}  // namespace

void mark_leaky(std::string text) {
  marks.push_back(std::move(text));
}

namespace detail {

std::vector<std::string> take_leak_marks() noexcept {
  // The exchange empties the list, so the next test on this thread starts without old marks.
  return std::exchange(marks, {});
}

std::vector<std::string> notice_lines(const CompletedTest& test) {
  std::vector<std::string> lines;
  const std::string name = iteration_label(test.desc.name, test.iteration);
  for (const std::string& leak : test.leaks) {
    lines.push_back("LEAK " + name + ": " + leak);
  }
  for (const std::string& timeout : timeout_texts(test.processes)) {
    lines.push_back("TIMEOUT " + name + ": " + timeout);
  }
  return lines;
}

}  // namespace detail

}  // namespace harness
