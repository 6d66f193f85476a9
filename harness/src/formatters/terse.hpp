// The terse format (-q): one character per result, failed tests named on a line of their own.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string_view>

#include "formatters/formatter.hpp"
#include "formatters/sections.hpp"

namespace harness::detail {

/// Writes '.' for a pass and 'i' for an ignored test; a failure ends the row with " K/N" and
/// gets a "NAME --- FAILED" line, and so does a flaky test with "NAME --- FLAKY (passed on try
/// K of N)". A row also ends after 88 marks.
class TerseFormatter final : public Formatter {
 public:
  TerseFormatter(std::ostream& out, const FormatterConfig& config) : out_(out), config_(config) {}

  void on_discovery_start() override {}
  void on_test_discovered(const TestDesc& desc) override;
  void on_discovery_end(const DiscoveryState& /*state*/) override {}

  void on_run_start(std::size_t test_count, std::size_t filtered_out) override;
  void on_test_start(const TestDesc& /*desc*/) override {}
  void on_timeout(const TestDesc& desc) override;
  void on_result(const CompletedTest& completed, const RunState& state) override;
  [[nodiscard]] bool on_run_end(const RunState& state) override;
  void on_interrupt(const InterruptedRun& run) override;
  void on_iteration_start(const StressIteration& iteration) override;
  [[nodiscard]] bool on_stress_end(const StressSummary& summary) override;

 private:
  void write_short_result(std::string_view mark, Color color);
  /// "NAME --- RESULT" on a line of its own, after closing the row of marks.
  void write_result_line(const CompletedTest& completed);
  void write_progress();

  std::ostream& out_;
  FormatterConfig config_;
  std::size_t total_ = 0;
  std::size_t written_ = 0;  // results reported so far
  std::size_t column_ = 0;   // marks on the current row
};

}  // namespace harness::detail
