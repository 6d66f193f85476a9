// The JUnit format: results are kept and written as one XML document when the run ends.
#pragma once

#include <iosfwd>
#include <vector>

#include "formatters/formatter.hpp"

namespace harness::detail {

/// Buffers every result, since the suite element carries the totals, and writes the document
/// in on_run_end. Ignored tests get no testcase element; a failed one gets a <failure> with its
/// failure text as the message. A listing is the pretty one.
class JunitFormatter final : public Formatter {
 public:
  explicit JunitFormatter(std::ostream& out) : out_(out) {}

  void on_discovery_start() override {}
  void on_test_discovered(const TestDesc& desc) override;
  void on_discovery_end(const DiscoveryState& state) override;

  void on_run_start(std::size_t /*test_count*/, std::size_t /*filtered_out*/) override {}
  void on_test_start(const TestDesc& /*desc*/) override {}
  void on_timeout(const TestDesc& /*desc*/) override {}
  void on_result(const CompletedTest& completed, const RunState& state) override;
  [[nodiscard]] bool on_run_end(const RunState& state) override;

 private:
  std::ostream& out_;
  std::vector<CompletedTest> results_;
};

}  // namespace harness::detail
