// Creation of directory chains that only their owner may enter.
#pragma once

#include <filesystem>

namespace reference {

/// Creates `dir` and its missing ancestors, each new one with mode 0700 whatever the umask.
/// Existing directories are left as they are. Throws std::system_error naming the directory.
void create_private_dirs(const std::filesystem::path& dir);

}  // namespace reference
