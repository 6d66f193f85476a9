// Link-safe removal of a directory tree, from descriptors, within one mount and a deadline.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace cleanup {

/// What a removal left on disk.
struct Removal {
  /// Nothing is left of what was to be removed.
  bool removed = true;
  /// What stopped the removal, each as `"<path>" (<why>)`, for example
  /// `"/tmp/h/m" (a mount point, left with what is below it)`; a few at most, then a count.
  std::vector<std::string> left;
};

/// How long one removal may go on: a tree that keeps it busy longer (a process left behind kept
/// filling it, or it is vast) stays from there on, named as left.
inline constexpr std::chrono::seconds removal_time_limit{5};

/// When a removal stops, on the steady clock, and the limit that stands for in what is left.
struct Deadline {
  std::chrono::steady_clock::time_point at = std::chrono::steady_clock::time_point::max();
  std::chrono::seconds limit{0};

  /// `limit` from now.
  static Deadline in(std::chrono::seconds limit) noexcept;
  /// Whether the deadline has passed; never for a default one, which has none.
  bool passed() const noexcept;
};

/// The entries of `removal.left` joined by ", ".
std::string describe_left(const Removal& removal);

/// Removes the directory open as `fd`, wherever it is now, with everything below it. Each step
/// starts from a descriptor this removal holds: the contents from `fd` down, one entry at a time
/// and never through a symbolic link (a link is removed as the link), going back up through ".."
/// of the directory just left and only when that is the directory it came from. A directory on
/// another mount (a mount point inside, a bind mount of the same file system included) is left
/// with what is below it. A directory in the tree that denies its owner access gets the owner's
/// bits added to its mode, on EACCES only, the held directory itself included. A mount point is
/// told without entering it (openat2 refuses to cross it, statx does not wait on it), so a file
/// system that never answers cannot hold the removal. Once the directory is empty, its entry is
/// removed from the directory that holds it, opened as ".." of `fd`, after checking by device and
/// inode that the entry is still this directory; that directory is never changed otherwise.
/// `shown` names the directory in what is left. At `deadline` the removal stops where it is,
/// and the directory is named as left.
Removal remove_held_directory(int fd, const std::filesystem::path& shown,
                              const Deadline& deadline = Deadline::in(removal_time_limit)) noexcept;

/// Removes what stands at `path`, as remove_held_directory() does below it: a link or other
/// non-directory as itself, a directory with everything in it. Links on the way to `path` are
/// followed (the caller chooses the path); the directory that holds the entry is never changed
/// otherwise. When `spared` is an open directory, that directory is never entered nor removed,
/// wherever it turns up in the tree. What is already gone, or goes meanwhile, counts as removed.
Removal remove_path(const std::filesystem::path& path, int spared = -1,
                    const Deadline& deadline = Deadline::in(removal_time_limit)) noexcept;

/// Removes a directory that was made at `path` and is held open as `fd`: from the descriptor,
/// wherever it was moved, as remove_held_directory() does; and only when it is no longer at
/// `path` (told by device and inode before it is removed), what was put there, as remove_path()
/// does, never entering the held directory should it lie in what stands there. Each entry is
/// removed, or named as left, once: a mount over `path` is seen by both removals alike. Both end
/// by `deadline`.
Removal remove_held_and_path(int fd, const std::filesystem::path& path,
                             const Deadline& deadline = Deadline::in(removal_time_limit)) noexcept;

/// remove_path(dir, -1, deadline).removed: false when something could not be removed.
bool remove_tree(const std::filesystem::path& dir,
                 const Deadline& deadline = Deadline::in(removal_time_limit)) noexcept;

}  // namespace cleanup
