// Where a directory held open is now, found through its descriptor.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/fd.hpp"

namespace cleanup {

/// The path of the directory open as `fd`, as the kernel names it through the descriptor, when
/// the entry of its last name in the directory above the held one is that directory itself (not
/// a link to it); nullopt when the directory was removed or cannot be found. The path itself is
/// never looked up. For what it shows only: it may name something else by the time it is used.
std::optional<std::filesystem::path> current_location(int fd);

/// Whether the entry at `path` (links on the way followed, the last one not, nor a mount on it
/// entered) is the directory open as `fd`, by device and inode.
bool is_at(int fd, const std::filesystem::path& path);

/// The entry of a held directory in the directory that holds it: that directory, open as ".."
/// of the held one (a link cannot stand in for ".."), and the name under which it held the held
/// directory, checked by device and inode when found.
class HeldEntry;
std::optional<HeldEntry> held_entry(int fd);

class HeldEntry {
 public:
  HeldEntry(base::Fd parent, std::string name) noexcept
      : parent_(std::move(parent)), name_(std::move(name)) {}

  int parent() const noexcept { return parent_.get(); }
  const std::string& name() const noexcept { return name_; }

 private:
  friend std::optional<HeldEntry> held_entry(int fd);

  base::Fd parent_;
  std::string name_;
};

/// The entry of the directory open as `fd`; nullopt when it was removed, or when no entry of the
/// directory above it is this directory (it was moved meanwhile).
std::optional<HeldEntry> held_entry(int fd);

/// Whether `name` in the directory open as `parent` is, without following a link, the directory
/// open as `fd`.
bool entry_is(int parent, const std::string& name, int fd);

}  // namespace cleanup
