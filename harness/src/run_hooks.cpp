// The hooks the program registered for its runs.
#include "harness/run_hooks.hpp"

#include <utility>

#include "registered_hooks.hpp"

namespace harness {

namespace {

// Set before test_main and read on its thread only.
RunHooks& hooks() {
  static RunHooks registered;
  return registered;
}

}  // namespace

void set_run_hooks(RunHooks hooks_to_use) {
  hooks() = std::move(hooks_to_use);
}

namespace detail {

const RunHooks& registered_hooks() {
  return hooks();
}

InterruptReportScope::InterruptReportScope(InterruptReport report) {
  if (const auto& give = registered_hooks().interrupt_report) {
    give(std::move(report));
  }
}

InterruptReportScope::~InterruptReportScope() {
  if (const auto& give = registered_hooks().interrupt_report) {
    give({});
  }
}

}  // namespace detail

}  // namespace harness
