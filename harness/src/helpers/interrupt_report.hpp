// The interrupt report of a run, registered for as long as the run lasts.
#pragma once

#include <functional>
#include <utility>

#include "cleanup/interrupt.hpp"

namespace harness::detail {

/// Registers `report` with the interrupt watcher for the scope's lifetime. The end of the scope
/// waits for a report under way, so that what the report uses outlives it.
class InterruptReportScope {
 public:
  explicit InterruptReportScope(std::function<void(int signo)> report) {
    cleanup::set_interrupt_report(std::move(report));
  }
  ~InterruptReportScope() { cleanup::set_interrupt_report({}); }
  InterruptReportScope(const InterruptReportScope&) = delete;
  InterruptReportScope& operator=(const InterruptReportScope&) = delete;
};

}  // namespace harness::detail
