// The run's side of the program's hooks.
#pragma once

#include "harness/run_hooks.hpp"

namespace harness::detail {

/// The hooks registered with set_run_hooks.
const RunHooks& registered_hooks();

/// Hands `report` to the interrupt_report hook for the scope's lifetime; its end hands over an
/// empty function, which waits for a report under way, so that what the report uses outlives it.
class InterruptReportScope {
 public:
  explicit InterruptReportScope(InterruptReport report);
  ~InterruptReportScope();
  InterruptReportScope(const InterruptReportScope&) = delete;
  InterruptReportScope& operator=(const InterruptReportScope&) = delete;
};

}  // namespace harness::detail
