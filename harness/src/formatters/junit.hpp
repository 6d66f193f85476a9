// The JUnit format: results are kept and written as one XML document when the run ends, or
// when a stop signal ends it early.
#pragma once

#include <chrono>
#include <iosfwd>
#include <map>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "formatters/formatter.hpp"
#include "formatters/junit_document.hpp"

namespace harness::detail {

/// Buffers every result, since the suite element carries the totals, and writes the document
/// (see write_junit_document) in on_run_end, or in on_interrupt with the unfinished tests as
/// interrupted; whichever comes first writes it, once. A stress run's document holds every
/// iteration's tests, each named with its iteration, and is written in on_stress_end (or
/// on_interrupt). A listing is the pretty one.
class JunitFormatter final : public Formatter {
 public:
  JunitFormatter(std::ostream& out, const FormatterConfig& config)
      : out_(out),
        suite_name_(config.suite_name),
        properties_(config.properties),
        selected_(config.selected),
        fail_on_flaky_(config.fail_on_flaky) {}

  void on_discovery_start() override {}
  void on_test_discovered(const TestDesc& desc) override;
  void on_discovery_end(const DiscoveryState& state) override;

  void on_run_start(std::size_t test_count, std::size_t filtered_out) override;
  void on_test_start(const TestDesc& desc) override;
  void on_timeout(const TestDesc& /*desc*/) override {}
  void on_result(const CompletedTest& completed, const RunState& state) override;
  [[nodiscard]] bool on_run_end(const RunState& state) override;
  void on_interrupt(const InterruptedRun& run) override;
  void on_iteration_start(const StressIteration& iteration) override;
  [[nodiscard]] bool on_stress_end(const StressSummary& summary) override;

 private:
  using Clock = std::chrono::steady_clock;

  /// With the mutex held: writes the document unless it has been written.
  void write_once(std::chrono::duration<double> time, std::span<const UnfinishedTest> unfinished);

  std::ostream& out_;
  std::string_view suite_name_;
  std::span<const RunProperty> properties_;
  std::span<const TestDesc> selected_;
  bool fail_on_flaky_;
  // The interrupt watcher reads what the main thread records.
  std::mutex mutex_;
  std::vector<CompletedTest> results_;
  std::map<std::string_view, Clock::time_point> started_;
  Clock::time_point start_ = Clock::now();
  std::chrono::system_clock::time_point timestamp_ = std::chrono::system_clock::now();
  bool written_ = false;
  // Under stress: the iteration under way (0 outside a stress run) and where its results begin.
  std::size_t iteration_ = 0;
  std::size_t iteration_begin_ = 0;
};

}  // namespace harness::detail
