// Atomic replacement of a file: readers see the old content or the new, never a mix.
#pragma once

#include <filesystem>
#include <string_view>

namespace reference {

/// Writes `bytes` to a new temporary file in the target's directory, flushes it to disk,
/// renames it over `target` and flushes the directory. The file gets mode 0600. On failure the
/// temporary file is removed, the old target is untouched, and std::system_error names the step.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace reference
