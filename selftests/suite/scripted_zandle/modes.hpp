// The scripted zandle's behaviours, one named mode each, chosen through SCRIPTED_ZANDLE_MODE.
#pragma once

#include <span>
#include <string_view>

#include "run.hpp"

namespace scripted {

struct Mode {
  std::string_view name;
  /// Acts out the behaviour and returns the exit code (or ends the process itself).
  int (*act)(const Run& run);
};

/// Every mode, "correct" first.
std::span<const Mode> modes();

}  // namespace scripted
