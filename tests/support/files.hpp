// File operations of the suite's set-up and judgement, each failing with the underlying OS error.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

/// Writes `bytes` as the whole content of `path`, creating or truncating it, and closes it.
/// Throws std::system_error naming the path.
void write_file(const std::filesystem::path& path, std::string_view bytes);

/// Largest text file the suite reads whole.
inline constexpr std::size_t max_text_file_bytes = std::size_t{256} << 20;

/// Reads the whole file as text. Throws std::system_error when it cannot be read (a directory
/// fails with "Is a directory"), and std::runtime_error when it is no regular file (a FIFO, a
/// device), is larger than `max_bytes` or is not valid UTF-8.
std::string read_utf8_file(const std::filesystem::path& path,
                           std::size_t max_bytes = max_text_file_bytes);

/// Opens the existing file for writing (no create, truncate or append), sets only its
/// modification time to `when`, and closes it. A failed open throws std::system_error; a failure
/// to set the time is ignored.
void set_modified_through_write_handle(const std::filesystem::path& path,
                                       std::chrono::system_clock::time_point when);

/// True when some entry of any kind is at `path`, following links; false on any error.
bool entry_exists(const std::filesystem::path& path) noexcept;

/// True when some entry of any kind is at `path` itself, not following a final link.
bool entry_exists_here(const std::filesystem::path& path) noexcept;

/// True when `path` itself (not following a link) is a regular file with exactly one hard link.
bool is_lone_regular_file(const std::filesystem::path& path) noexcept;

/// The canonical path of `path` when it is a regular file (links followed) that lies inside
/// `boundary`; nullopt otherwise.
std::optional<std::filesystem::path> regular_file_within(const std::filesystem::path& path,
                                                         const std::filesystem::path& boundary);

/// The full paths of the entries directly under `dir`, in the order the enumeration yields them;
/// an entry that cannot be read is skipped, and a directory that cannot be opened gives [].
std::vector<std::string> list_entries(const std::filesystem::path& dir);

}  // namespace suite
