// The scripted zandle's faults, one named mode each; SCRIPTED_ZANDLE_MODE names one or more,
// joined by "+", and they edit the correct plan from left to right.
#pragma once

#include <string_view>

#include "plan.hpp"
#include "run.hpp"

namespace scripted_zandle {

struct Mode {
  std::string_view name;
  /// Edits the plan of the run.
  void (*apply)(const Run& run, Plan& plan);
};

/// The mode of that name, or nullptr.
const Mode* find_mode(std::string_view name);

}  // namespace scripted_zandle
