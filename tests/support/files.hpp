// File operations of the suite's set-up and judgement, each failing with the underlying OS error.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "below.hpp"

namespace suite {

/// Writes `bytes` as the whole content of `path`, creating or truncating it, and closes it.
/// Throws std::system_error naming the path, or std::runtime_error when what stands there is not
/// a regular file (a FIFO there is never waited on).
void write_file(const std::filesystem::path& path, std::string_view bytes);

/// Writes `bytes` to a file that this call creates at `path`, readable by the owner only; fails
/// when anything is there already, a symbolic link included. Throws std::system_error naming the
/// path.
void write_new_file(const std::filesystem::path& path, std::string_view bytes);

/// Largest text file the suite reads whole.
inline constexpr std::size_t max_text_file_bytes = std::size_t{256} << 20;

/// Reads the whole file at `relative` below `base` as text, never following a link (below.hpp).
/// Throws std::runtime_error naming the path where it stopped: "<path>: is a symbolic link", or
/// "cannot open <path>: <OS error>"; std::system_error when it cannot be read (a directory fails
/// with "Is a directory"); and std::runtime_error when it is no regular file (a FIFO, a device),
/// is larger than `max_bytes` or is not valid UTF-8.
std::string read_utf8_below(const Below& base, const std::filesystem::path& relative,
                            std::size_t max_bytes = max_text_file_bytes);

/// Opens the existing file for writing (no create, truncate or append), sets only its
/// modification time to `when`, and closes it. A failed open throws std::system_error, and
/// anything but a regular file std::runtime_error, without waiting on a FIFO; a failure to set
/// the time is ignored.
void set_modified_through_write_handle(const std::filesystem::path& path,
                                       std::chrono::system_clock::time_point when);

}  // namespace suite
