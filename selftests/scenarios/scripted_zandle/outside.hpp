// Files that the scripted zandle leaves outside the test home, to show that the suite never
// writes through the home to them.
#pragma once

#include <string_view>

namespace scripted_zandle {

/// The variable that names a directory outside the test home for such files.
inline constexpr std::string_view outside_dir_variable = "SCRIPTED_ZANDLE_OUTSIDE";

/// What every such file holds when it is made; a file that holds anything else was written later.
inline constexpr std::string_view outside_file_text =
    "outside the test home: nothing may write to this file\n";

}  // namespace scripted_zandle
