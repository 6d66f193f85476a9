// Finding an expected text with placeholders in a suite report.
#pragma once

#include <string_view>

namespace scenarios {

/// True when `report` contains `expected` somewhere. In `expected`, "{agent}" stands for an
/// agent name (<prefix>-<pid>-<clock>), "{home}" for the path of a test home, "{any}" for any
/// text without a line end and "{skip}" for any text at all; every other byte stands for itself.
bool report_contains(std::string_view report, std::string_view expected);

}  // namespace scenarios
