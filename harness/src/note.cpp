// Notes kept per thread: each test runs on one thread from start to end.
#include "harness/note.hpp"

#include <utility>

#include "notes.hpp"

namespace harness {

namespace {

thread_local std::vector<std::string> thread_notes;

}  // namespace

void note(std::string line) {
  thread_notes.push_back(std::move(line));
}

namespace detail {

void clear_notes() {
  thread_notes.clear();
}

std::vector<std::string> take_notes() {
  return std::exchange(thread_notes, {});
}

}  // namespace detail

}  // namespace harness
