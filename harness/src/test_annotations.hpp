// A test's annotations as the executor collects them from its thread and its result carries them
// to the reports.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "harness/annotations.hpp"

namespace harness::detail {

struct Mark {
  MarkKind kind;
  std::string text;
};

struct RecordedBlock {
  ReportBlock block;
  /// Per section: set when the test's failure message showed its text whole.
  std::vector<bool> in_message;
};

/// What the test running on a thread added to its report.
struct TestAnnotations {
  std::vector<std::string> notes;
  std::vector<Mark> marks;
  std::vector<RecordedBlock> blocks;
  /// Set by reached_expected_end().
  bool reached_expected_end = false;
};

/// What the calling thread holds, in the order added; leaves nothing behind.
TestAnnotations take_annotations() noexcept;

/// The text of the blocks, as add_block describes it, each after an empty line.
std::string blocks_text(std::span<const RecordedBlock> blocks);

}  // namespace harness::detail
