// The fake home and other files that modes put outside the test home for the suite to be led to,
// and the record that shows the suite left them as they were.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace scripted_zandle {

/// The directory, in the outside directory, that holds them.
inline constexpr std::string_view fake_dir_name = "fake";
/// The file, in the outside directory, that records the fake directory as the CLI left it.
inline constexpr std::string_view fake_record_name = "fake.record";

/// Every entry below `root`, sorted by path: its kind, and a file's bytes or a link's target.
/// Equal texts mean an unchanged tree.
std::string describe_tree(const std::filesystem::path& root);

}  // namespace scripted_zandle
