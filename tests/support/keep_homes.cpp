// The run's --keep-homes choice, set on the main thread before any test starts.
#include "keep_homes.hpp"

#include <atomic>
#include <optional>
#include <string>

namespace suite {

namespace {

// Holds one process-wide choice: take_choice sets it from the parsed option, keep_homes reads it,
// and stop_keeping_homes puts it back to none. Relaxed order is enough because no other data is
// published through the value.
std::atomic<KeepHomes> choice{KeepHomes::none};

std::optional<std::string> take_choice(const harness::OptionUse& use) {
  if (use.value && *use.value != "all") {
    return "argument for --keep-homes must be all (was " + *use.value + ")";
  }
  // An absent option stores none too, so it overwrites an earlier choice. A bare --keep-homes
  // gives failed, and =all gives all.
  const KeepHomes keep = !use.given  ? KeepHomes::none
                         : use.value ? KeepHomes::all
                                     : KeepHomes::failed;
  choice.store(keep, std::memory_order_relaxed);
  return std::nullopt;
}

}  // namespace

KeepHomes keep_homes() noexcept {
  return choice.load(std::memory_order_relaxed);
}

void stop_keeping_homes() noexcept {
  choice.store(KeepHomes::none, std::memory_order_relaxed);
}

harness::ProgramOption keep_homes_option() {
  return harness::ProgramOption{
      "keep-homes", harness::OptionTakes::optional_value, "all",
      "Keep the home of each failing test (=all: of every test) instead of removing it, with "
      "the CLI's output beside it, and name it in the failure report",
      take_choice};
}

}  // namespace suite
