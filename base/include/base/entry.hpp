// Looking at and opening one entry of a held directory without entering another mount: a call
// that entered an unanswering file system mounted there would wait in the kernel for ever.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace base {

/// What an entry is, as statx tells it.
struct EntryInfo {
  /// The entry's status in the form of stat(2).
  struct stat status {};
  /// The id of the mount it lies on; 0 when the kernel cannot tell (before Linux 5.8).
  std::uint64_t mount = 0;
  /// The entry is the root of a mount: a mount point seen from the directory above it.
  bool mount_root = false;
};

/// The entry `name` in the directory open as `dir`, its last name not followed when it is a
/// link, without triggering an automount there (AT_NO_AUTOMOUNT) and without waiting on the file
/// system it names (AT_STATX_DONT_SYNC: what the kernel holds of a mount point's root, never a
/// request to a file system that may never answer). nullopt, with errno set, when there is none.
std::optional<EntryInfo> entry_info(int dir, const char* name) noexcept;

/// The directory or file open as `fd` itself. A descriptor the suite opened never lies on a
/// mount it refused to enter, so its status is asked for as stat(2) would.
std::optional<EntryInfo> held_info(int fd) noexcept;

/// Opens `name`, one name, in the directory open as `dir` with `flags` (O_CLOEXEC added), never
/// through a link and never into another mount: openat2 with RESOLVE_BENEATH | RESOLVE_NO_XDEV |
/// RESOLVE_NO_SYMLINKS, which fails with EXDEV at a mount point and ELOOP at a link before it
/// asks the file system anything. On kernels without openat2 the entry is looked at first and a
/// mount root refused with EXDEV, then opened with O_NOFOLLOW. `mode` is the mode of a file that
/// O_CREAT makes. -1, with errno set, on failure.
int open_entry(int dir, const char* name, int flags, mode_t mode = 0) noexcept;

}  // namespace base
