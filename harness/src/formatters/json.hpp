// The JSON format: one object per line for each event, streamed as the events arrive.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

#include "formatters/formatter.hpp"

namespace harness::detail {

/// Writes libtest's JSON events: suite started, test started, each result in completion order
/// and the suite's totals; a listing as discovery events. The suite-started event also carries
/// each run property as a string field. A stress run wraps each iteration's events in iteration
/// events and ends with its figures (json_stress.cpp).
class JsonFormatter final : public Formatter {
 public:
  JsonFormatter(std::ostream& out, const FormatterConfig& config) : out_(out), config_(config) {}

  void on_discovery_start() override;
  void on_test_discovered(const TestDesc& desc) override;
  void on_discovery_end(const DiscoveryState& state) override;

  void on_run_start(std::size_t test_count, std::size_t filtered_out) override;
  void on_test_start(const TestDesc& desc) override;
  void on_timeout(const TestDesc& desc) override;
  void on_result(const CompletedTest& completed, const RunState& state) override;
  [[nodiscard]] bool on_run_end(const RunState& state) override;
  void on_interrupt(const InterruptedRun& run) override;
  void on_iteration_start(const StressIteration& iteration) override;
  void on_iteration_end(const StressIteration& iteration, const RunState& state,
                        bool passed) override;
  [[nodiscard]] bool on_stress_end(const StressSummary& summary) override;

 private:
  void write_line(std::string_view line);

  std::ostream& out_;
  FormatterConfig config_;
};

}  // namespace harness::detail
