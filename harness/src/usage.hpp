// The usage text that -h and --help print.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "harness/program_options.hpp"
#include "harness/run_property.hpp"

namespace harness::detail {

/// The text for --help: `binary` on its first line, the harness's options followed by the
/// program's, and at the end the run's properties.
std::string usage_text(std::string_view binary, std::span<const RunProperty> properties = {},
                       std::span<const ProgramOption> program_options = {});

}  // namespace harness::detail
