// A process that a test ran, as its result carries it from the test's thread to the reports.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "harness/process.hpp"

namespace harness::detail {

struct RecordedProcess {
  std::string command;
  ProcessEnd end;
  /// describe(end).
  std::string ending;
  /// Each stream as the report shows it.
  std::string out;
  std::string err;
  /// Set when the test's failure message showed the stream whole.
  bool out_in_message = false;
  bool err_in_message = false;
};

/// The processes recorded on this thread since the last call, in order; clears them.
std::vector<RecordedProcess> take_processes() noexcept;

/// The block of each process, as record_process describes it, each after an empty line.
std::string process_blocks(std::span<const RecordedProcess> processes);

/// The text of the TIMEOUT line of each process that was still running at its limit.
std::vector<std::string> timeout_texts(std::span<const RecordedProcess> processes);

}  // namespace harness::detail
