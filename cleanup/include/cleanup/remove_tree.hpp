// Link-safe removal of a directory tree.
#pragma once

#include <filesystem>

namespace cleanup {

/// Removes `dir` and everything below it, at any depth, without following any symbolic link: a
/// link is removed as the link itself. Directories that deny access are opened up first. What
/// is already gone, or goes meanwhile, counts as removed. Returns false when something could not
/// be removed.
bool remove_tree(const std::filesystem::path& dir) noexcept;

}  // namespace cleanup
