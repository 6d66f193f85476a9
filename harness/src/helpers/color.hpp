// Whether the output gets colour, from --color, the terminal type and the output stream.
#pragma once

#include "helpers/environment.hpp"
#include "options.hpp"

namespace harness::detail {

/// `never`: no colour. `always`: colour when TERM names a terminal type with colours. `auto`
/// (the default): as `always`, but only when the output is a terminal, capture is on and NO_COLOR
/// is unset or empty.
bool use_color(ColorConfig config, const Environment& env, bool nocapture);

}  // namespace harness::detail
