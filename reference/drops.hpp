// Drop files: where an agent's commune and signoff drops lie, and reading one consistently.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace reference {

enum class DropKind { commune, signoff };

/// "commune" or "signoff".
std::string_view kind_name(DropKind kind);
/// "Commune" or "Signoff", for headers.
std::string_view kind_title(DropKind kind);

/// <work_dir>/.claude
std::filesystem::path drop_dir(const std::filesystem::path& work_dir);
/// <work_dir>/.claude/<agent>-<kind>.md
std::filesystem::path drop_path(const std::filesystem::path& work_dir, std::string_view agent,
                                DropKind kind);

/// The most bytes a drop may hold. A larger drop is refused without being read into memory, so
/// that a huge or still growing file can neither exhaust memory nor keep the listener from its
/// deadlines and stop signals.
inline constexpr std::int64_t max_drop_bytes = std::int64_t{256} << 10;

/// One drop as read: its content together with the modification time and size that belong to it.
struct Drop {
  std::filesystem::path path;
  timespec mtime{};
  std::int64_t size = 0;
  std::string content;
};

/// Reads the drop at `path`; nothing when no file is there. The content is read between two
/// fstat calls and read again while a writer is changing the file, so that content, time and
/// size belong to one write. Throws std::system_error for a path that is not a regular file,
/// cannot be read, or holds more than max_drop_bytes (EFBIG). The file is only read, never
/// changed.
std::optional<Drop> read_drop(const std::filesystem::path& path);

}  // namespace reference
