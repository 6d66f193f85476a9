// A fresh, uniquely named directory in the system's temp dir, held open from its creation and
// removed with its contents at scope end, wherever it was moved meanwhile.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd.hpp"
#include "below.hpp"

namespace cleanup {
class HeldEntry;
struct Removal;
}  // namespace cleanup

namespace suite {

/// Owns one directory made by mkdtemp (mode 0700) in the system's temp dir (TMPDIR when set),
/// named "<prefix><pid>-<start time>-XXXXXX" after the process that made it (just
/// "<prefix>XXXXXX" when /proc cannot tell the start time), or with a label
/// "<prefix><pid>-<start time>-<label>-XXXXXX". The directory is held open from its
/// creation, with a shared lock (flock) on it for as long as it is held, which tells a later
/// run's sweep, in any PID namespace, that its maker still uses it; it is tracked for removal on
/// SIGINT/SIGTERM while it lives, also where it was moved. Its destructor removes it with
/// everything in it, never following a symbolic link out of it nor entering a mount in it, also
/// when it was moved within its file system, and then removes what was put at its first path;
/// a failure to remove is ignored.
class TempDir {
 public:
  /// Creates the directory, its name carrying `label` when it is not empty (a cleanup's sweep
  /// recognises labels of [a-z0-9_] only). Throws std::system_error when it cannot.
  explicit TempDir(std::string_view prefix, std::string_view label = {});
  ~TempDir();

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The absolute path the directory was made at.
  const std::filesystem::path& path() const noexcept { return path_; }

  /// The held directory, for look-ups that never leave it; shown under path().
  Below below() const noexcept { return Below{dir_.get(), path_}; }

  /// Where the directory is now: its path as the kernel names it through the held descriptor,
  /// when the entry there is still this directory; nullopt when it was removed or cannot be
  /// found.
  std::optional<std::filesystem::path> location() const;

  /// Where keep() left the directory.
  struct Kept {
    /// path(), or where the directory was moved when it could not be moved back.
    std::filesystem::path at;
    /// Why it could not be moved back to path(); empty when it is there.
    std::string not_moved_back;
  };

  /// Keeps the directory instead of removing it at scope end, and tells the cleanup never to
  /// remove it (cleanup::keep_directory, with its marker beside path()). Whether it is at path()
  /// is told by device and inode. A directory that was moved goes back to path() first, in place
  /// of whatever stands there, which is removed as the removal at scope end removes it (a link as
  /// the link) but never this directory; when that fails it is kept where it is. Returns nullopt
  /// when the directory is gone.
  std::optional<Kept> keep();
  /// After keep(): why the marker that keeps the directory from a later run's sweep could not be
  /// made (something else stands at its name); "" when it was.
  const std::string& not_marked() const noexcept { return not_marked_; }

  /// Removes the directory now, unless kept, as the destructor would, and lets it go: path() is
  /// empty afterwards. The directory goes from the held descriptor (cleanup::
  /// remove_held_directory, the owner's bits added to its own mode too when it denies access);
  /// when it was moved, what stands at path() goes next (cleanup::remove_path, never into the
  /// directory itself). Both end within one cleanup::removal_time_limit. Says what stayed on
  /// disk, each entry once.
  cleanup::Removal remove() noexcept;

 private:
  void release() noexcept;
  /// Moves the directory, found as `entry`, back to path(); returns why that failed, or "".
  std::string move_back(const cleanup::HeldEntry& entry);

  std::filesystem::path path_;
  base::Fd dir_;
  bool kept_ = false;
  std::string not_marked_;
};

}  // namespace suite
