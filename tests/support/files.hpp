// File operations beside a home and reads below it, each failing with the underlying OS error;
// what the set-up makes in a home is made through held_dir.hpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "below.hpp"

namespace suite {

/// Writes all of `bytes` to the open file `fd`, going on after a short write. Throws
/// std::system_error "cannot write <path>".
void write_all(int fd, std::string_view bytes, const std::filesystem::path& path);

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

}  // namespace suite
