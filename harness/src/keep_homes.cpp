// The run's --keep-homes choice, set on the main thread before any test starts.
#include "harness/keep_homes.hpp"

#include <atomic>
#include <utility>
#include <vector>

#include "keep_homes_setting.hpp"

namespace harness {

namespace {

std::atomic<KeepHomes> choice{KeepHomes::none};

thread_local std::vector<std::string> kept_paths;
thread_local std::vector<std::string> homes_left;

}  // namespace

KeepHomes keep_homes() noexcept {
  return choice.load(std::memory_order_relaxed);
}

void report_kept_home(std::string path) {
  kept_paths.push_back(std::move(path));
}

void report_home_left(std::string what) {
  homes_left.push_back(std::move(what));
}

namespace detail {

std::vector<std::string> take_kept_homes() noexcept {
  return std::exchange(kept_paths, {});
}

std::vector<std::string> take_homes_left() noexcept {
  return std::exchange(homes_left, {});
}

KeepHomesScope::KeepHomesScope(KeepHomes keep) noexcept {
  choice.store(keep, std::memory_order_relaxed);
}

KeepHomesScope::~KeepHomesScope() {
  choice.store(KeepHomes::none, std::memory_order_relaxed);
}

}  // namespace detail

}  // namespace harness
