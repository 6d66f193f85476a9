// Test descriptors: what the harness knows about each registered test.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace harness {

/// A test body: no arguments, no result. Returning normally is a pass; throwing fails the test.
using TestFn = void (*)();

/// Where a test's name stands in its source: lines and columns count from 1, and the end column
/// is the one just after the name. An empty file means unknown (all numbers 0).
struct SourcePosition {
  std::string_view file;
  unsigned start_line = 0;
  unsigned start_col = 0;
  unsigned end_line = 0;
  unsigned end_col = 0;
};

/// The static description of one test, fixed when the program is built.
struct TestDesc {
  std::string_view name;
  /// Set for a test that a plain run reports as ignored instead of running it.
  bool ignore = false;
  /// Why the test is ignored, printed after "ignored, " exactly as written.
  std::optional<std::string_view> ignore_message;
  /// Shown by the JSON listing only.
  SourcePosition source{};
  /// How long the test may take, as its author planned it (the limit it gives what it runs);
  /// zero when not said. Under --report-time in colour its time shows yellow from half of it and
  /// red from four fifths, or from 1.1 and 1.25 times it when the test ran until it as it
  /// expects (harness::reached_expected_end). RUST_TEST_TIME_INTEGRATION overrides; without a
  /// budget, libtest's 0.5 s and 1 s.
  std::chrono::milliseconds time_budget{0};
};

/// One entry of a program's test table.
struct TestDescAndFn {
  TestDesc desc;
  TestFn fn = nullptr;
};

}  // namespace harness
