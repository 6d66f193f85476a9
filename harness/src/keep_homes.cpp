// The run's --keep-homes choice, set on the main thread before any test starts.
#include "harness/keep_homes.hpp"

#include <atomic>

#include "keep_homes_setting.hpp"

namespace harness {

namespace {

std::atomic<KeepHomes> choice{KeepHomes::none};

}  // namespace

KeepHomes keep_homes() noexcept {
  return choice.load(std::memory_order_relaxed);
}

namespace detail {

KeepHomesScope::KeepHomesScope(KeepHomes keep) noexcept {
  choice.store(keep, std::memory_order_relaxed);
}

KeepHomesScope::~KeepHomesScope() {
  choice.store(KeepHomes::none, std::memory_order_relaxed);
}

}  // namespace detail

}  // namespace harness
