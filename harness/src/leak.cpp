// The leak marks of the test running on each thread.
#include "harness/leak.hpp"

#include <utility>

#include "leak_marks.hpp"

namespace harness {

namespace {

thread_local std::vector<std::string> marks;

}  // namespace

void mark_leaky(std::string text) {
  marks.push_back(std::move(text));
}

namespace detail {

std::vector<std::string> take_leak_marks() noexcept {
  return std::exchange(marks, {});
}

}  // namespace detail

}  // namespace harness
