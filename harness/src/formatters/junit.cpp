// The JUnit document, on one line as libtest writes it.
#include "formatters/junit.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <chrono>
#include <ostream>

#include "formatters/escape.hpp"
#include "formatters/sections.hpp"

namespace harness::detail {

void JunitFormatter::on_test_discovered(const TestDesc& desc) {
  write_listed_test(out_, desc);
}

void JunitFormatter::on_discovery_end(const DiscoveryState& state) {
  write_listing_count(out_, state);
}

void JunitFormatter::on_result(const CompletedTest& completed, const RunState& /*state*/) {
  results_.push_back(completed);
}

bool JunitFormatter::on_run_end(const RunState& state) {
  fmt::print(
      out_,
      R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="{}" tests="{}" skipped="{}" >)",
      state.failed, state.total, state.ignored);
  for (const CompletedTest& result : results_) {
    if (result.result == TestResult::ignored) {
      continue;
    }
    const double seconds = std::chrono::duration<double>(result.exec_time).count();
    fmt::print(out_, R"(<testcase classname="integration" name="{}" time="{:.6f}")",
               escape_xml(result.desc.name), seconds);
    if (result.result == TestResult::failed) {
      fmt::print(out_, R"(><failure message="{}" type="assert"/></testcase>)",
                 escape_xml(result.output));
    } else {
      out_ << "/>";
    }
  }
  out_ << "<system-out/><system-err/></testsuite></testsuites>\n";
  out_.flush();
  return state.failed == 0;
}

}  // namespace harness::detail
