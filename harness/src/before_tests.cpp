// The step the program registered for the start of a run that runs tests.
#include "harness/before_tests.hpp"

#include <utility>

#include "before_tests_step.hpp"

namespace harness {

namespace {

// Set and read on the main thread, before any test thread exists.
std::function<void()>& registered_step() {
  static std::function<void()> step;
  return step;
}

}  // namespace

void before_running_tests(std::function<void()> step) {
  registered_step() = std::move(step);
}

namespace detail {

void take_step_before_tests() {
  if (const std::function<void()>& step = registered_step()) {
    step();
  }
}

}  // namespace detail

}  // namespace harness
