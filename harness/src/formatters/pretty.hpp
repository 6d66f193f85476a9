// The default format: one "test NAME ... RESULT" line per test and a summary.
#pragma once

#include <chrono>
#include <iosfwd>

#include "formatters/formatter.hpp"

namespace harness::detail {

/// Streams one line per test. Run on one thread, it writes "test NAME ... " when the test
/// starts, so a test that hangs stays visible; otherwise it writes the whole line at the end.
class PrettyFormatter final : public Formatter {
 public:
  PrettyFormatter(std::ostream& out, const FormatterConfig& config) : out_(out), config_(config) {}

  void on_discovery_start() override {}
  void on_test_discovered(const TestDesc& desc) override;
  void on_discovery_end(const DiscoveryState& state) override;

  void on_run_start(std::size_t test_count, std::size_t filtered_out) override;
  void on_test_start(const TestDesc& desc) override;
  void on_timeout(const TestDesc& desc) override;
  void on_result(const CompletedTest& completed, const RunState& state) override;
  [[nodiscard]] bool on_run_end(const RunState& state) override;
  void on_interrupt(const InterruptedRun& run) override;
  void on_iteration_start(const StressIteration& iteration) override;
  [[nodiscard]] bool on_stress_end(const StressSummary& summary) override;

 private:
  void write_test_name(const TestDesc& desc);
  /// " <S.SSSs>", coloured once the time passes the test's thresholds.
  void write_time(const CompletedTest& completed);
  /// RUST_TEST_TIME_INTEGRATION's, else half and four fifths of the test's budget, else libtest's.
  [[nodiscard]] TimeThresholds thresholds_for(const CompletedTest& completed) const;

  std::ostream& out_;
  FormatterConfig config_;
};

}  // namespace harness::detail
