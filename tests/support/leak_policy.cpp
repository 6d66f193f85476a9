// The run's leak policy, set on the main thread before any test starts.
#include "leak_policy.hpp"

#include <atomic>
#include <optional>
#include <string>

#include "harness/duration.hpp"

namespace suite {

namespace {

constexpr std::chrono::milliseconds default_leak_timeout{100};

// The grace is kept as a bare millisecond count. Relaxed order is enough for both atomics, since
// each value is read on its own and no other data is published through it.
std::atomic<std::chrono::milliseconds::rep> timeout_ms{default_leak_timeout.count()};
std::atomic<bool> fails{false};

std::optional<std::string> take_timeout(const harness::OptionUse& use) {
  // An absent option stores the default again instead of leaving the value alone, so a grace set
  // by an earlier command line in this process does not carry over.
  if (!use.given) {
    timeout_ms.store(default_leak_timeout.count(), std::memory_order_relaxed);
    return std::nullopt;
  }
  const std::optional<std::chrono::milliseconds> grace = harness::read_duration(*use.value);
  // An argument that cannot be read returns the message before the store, so the grace stays as it
  // was; "2s" passes and is stored as 2000.
  if (!grace) {
    return "argument for --leak-timeout must be a number with a unit (h, m, s or ms), as in "
           "100ms or 2s (was " +
           *use.value + ")";
  }
  timeout_ms.store(grace->count(), std::memory_order_relaxed);
  return std::nullopt;
}

}  // namespace

std::chrono::milliseconds leak_timeout() noexcept {
  return std::chrono::milliseconds(timeout_ms.load(std::memory_order_relaxed));
}

bool leak_fails() noexcept {
  return fails.load(std::memory_order_relaxed);
}

harness::ProgramOption leak_timeout_option() {
  return harness::ProgramOption{
      "leak-timeout", harness::OptionTakes::value, "D",
      "How long after zandle exited a process it left may still hold its output or run before "
      "it is killed and the test is marked LEAK (default 100ms)",
      take_timeout};
}

harness::ProgramOption leak_fail_option() {
  return harness::ProgramOption{"leak-fail", harness::OptionTakes::nothing, "",
                                "Fail a test whose zandle run leaked (default: the verdict stands)",
                                [](const harness::OptionUse& use) -> std::optional<std::string> {
                                  // Stored whether or not the option was given, so its absence
                                  // sets the flag back to false.
                                  fails.store(use.given, std::memory_order_relaxed);
                                  return std::nullopt;
                                }};
}

}  // namespace suite
