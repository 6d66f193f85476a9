// Removing a directory tree from descriptors it holds: openat2/unlinkat one entry at a time, never
// following a symbolic link, never entering another mount, within a deadline.
#include "cleanup/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/dir_stream.hpp"
#include "base/entry.hpp"
#include "base/fd.hpp"
#include "cleanup/location.hpp"

namespace cleanup {
namespace {

// At most this many directories of the path being emptied are held open below the top. The
// removal climbs back to one above them through ".." of the directory below it, and only when
// that is the directory it came from.
constexpr std::size_t open_window = 32;
// A directory that is still not empty after its entries were removed (something was writing
// into it meanwhile, or moved a part of it away while it was being emptied) is read again this
// many times.
constexpr int max_rereads = 3;
// What is left is named for this many entries; the rest are counted.
constexpr std::size_t max_named = 8;

constexpr std::string_view a_mount_point = "a mount point, left with what is below it";

std::string past_deadline(const Deadline& deadline) {
  return fmt::format("not removed within the removal's {} s limit", deadline.limit.count());
}

// One entry of Removal::left: the path, quoted, and why it stays.
std::string left_entry(const std::string& path, std::string_view why) {
  return fmt::format("{:?} ({})", path, why);
}

// A removal that stopped at `path` itself.
Removal stopped_at(const std::filesystem::path& path, std::string_view why) {
  return Removal{false, {left_entry(path.string(), why)}};
}

using base::DirStream;
using base::Fd;

// What the removal knows of a directory: which one it is and on which mount.
struct Node {
  dev_t device = 0;
  ino_t inode = 0;
  // Zero when the kernel cannot tell (before Linux 5.8); the device is compared then.
  std::uint64_t mount = 0;
  bool mount_root = false;
  nlink_t links = 0;

  bool same_as(const Node& other) const noexcept {
    return device == other.device && inode == other.inode;
  }
  // Whether `other` lies on this node's mount and is not the root of a mount of its own.
  bool shares_mount_with(const Node& other) const noexcept {
    if (other.mount_root) {
      return false;
    }
    return mount != 0 && other.mount != 0 ? mount == other.mount : device == other.device;
  }
};

Node node_from(const base::EntryInfo& info) {
  return Node{info.status.st_dev, info.status.st_ino, info.mount, info.mount_root,
              info.status.st_nlink};
}

// The entry `name` in `dir`, a link not followed, never entered when it is a mount point.
std::optional<Node> node_at(int dir, const char* name) {
  const std::optional<base::EntryInfo> info = base::entry_info(dir, name);
  return info ? std::optional<Node>(node_from(*info)) : std::nullopt;
}

std::optional<Node> node_of(int fd) {
  const std::optional<base::EntryInfo> info = base::held_info(fd);
  return info ? std::optional<Node>(node_from(*info)) : std::nullopt;
}

// Adds the owner's bits to the mode of the directory open as `fd` (EACCES made it needed); false
// when it has them already or the change fails.
bool add_owner_bits(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || (info.st_mode & S_IRWXU) == S_IRWXU) {
    return false;
  }
  return ::fchmod(fd, (info.st_mode & 07777) | S_IRWXU) == 0;
}

constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the directory `name` in `parent`, a link refused, a mount point refused with EXDEV before
// anything on it is asked. One that denies its owner access is opened up first when it lies on
// the mount of `top`: the entry is pinned with O_PATH, checked on that descriptor, and changed
// and opened through it, so no other entry put at the name meanwhile can be changed. Sets errno
// when it returns -1.
int open_directory(int parent, const char* name, const Node& top) {
  const int fd = base::open_entry(parent, name, dir_flags);
  if (fd >= 0 || errno != EACCES) {
    return fd;
  }
  const Fd pinned(base::open_entry(parent, name, O_PATH | dir_flags));
  const std::optional<Node> node = pinned.get() < 0 ? std::nullopt : node_of(pinned.get());
  if (!node || !top.shares_mount_with(*node)) {
    errno = EACCES;
    return -1;
  }
  const std::string through = "/proc/self/fd/" + std::to_string(pinned.get());
  struct stat info {};
  if (::fstat(pinned.get(), &info) != 0 ||
      ::chmod(through.c_str(), (info.st_mode & 07777) | S_IRWXU) != 0) {
    errno = EACCES;
    return -1;
  }
  return ::open(through.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool is_directory(int parent, const char* name, unsigned char type) {
  if (type != DT_UNKNOWN) {
    return type == DT_DIR;
  }
  const std::optional<base::EntryInfo> info = base::entry_info(parent, name);
  return info && S_ISDIR(info->status.st_mode);
}

// What stays, said for the errno of a failed open, unlink or rmdir.
std::string_view why_left(int error) {
  return error == EBUSY || error == EXDEV ? a_mount_point : std::strerror(error);
}

// A directory being emptied: its stream, which directory it is, its name in the directory
// above, the entries that stay in it (skipped when it is read again), and whether a part of it
// went out of reach while it was emptied, so that it must be read again.
struct Level {
  DirStream stream;
  Node node;
  std::string name;
  std::set<std::string> kept;
  int rereads = 0;
  bool revisit = false;

  int fd() const noexcept { return ::dirfd(stream.get()); }
  bool keeps(const std::string& entry) const { return kept.contains(entry); }
};

// Empties one directory depth first. The path from the top to the directory being emptied is a
// stack of levels; the top is always open, of those below it only the deepest ones.
class TreeRemover {
 public:
  TreeRemover(const Node& top, std::filesystem::path shown, const std::optional<Node>& spared,
              const Deadline& deadline, Removal& removal)
      : top_(top),
        shown_(std::move(shown)),
        spared_(spared),
        deadline_(deadline),
        removal_(removal) {}

  // Removes everything in the directory open as `top_fd`; true when it is empty. A top that
  // denies its owner access gets the owner's bits added to its mode first: only the top of
  // the removal's own tree is ever given to it.
  bool empty(int top_fd) {
    DirStream stream = base::stream_of(Fd(::openat(top_fd, ".", dir_flags)));
    if (!stream && errno == EACCES && add_owner_bits(top_fd)) {
      stream = base::stream_of(Fd(::openat(top_fd, ".", dir_flags)));
    }
    if (!stream) {
      leave_top(std::strerror(errno));
      return false;
    }
    levels_.push_back(Level{std::move(stream), top_, {}, {}, 0, false});
    while (true) {
      while (!top_done_) {
        if (deadline_.passed()) {
          leave_top(past_deadline(deadline_));
          return false;
        }
        step();
      }
      Level& top = levels_.front();
      if (!top.revisit || top.rereads >= max_rereads) {
        return top.kept.empty() && !top.revisit;
      }
      ::rewinddir(top.stream.get());
      top.revisit = false;
      ++top.rereads;
      top_done_ = false;
    }
  }

 private:
  // The path of `name` in the deepest level, for what is left; made only then, since a deep
  // tree's paths are long.
  std::string shown_path(const std::string& name) const {
    std::filesystem::path path = shown_;
    for (std::size_t i = 1; i < levels_.size(); ++i) {
      path /= levels_[i].name;
    }
    return (path / name).string();
  }

  void report(const std::string& path, std::string_view why) {
    removal_.removed = false;
    ++left_count_;
    if (left_count_ <= max_named) {
      removal_.left.push_back(left_entry(path, why));
    } else {
      const std::size_t more = left_count_ - max_named;
      if (more == 1) {
        removal_.left.emplace_back();
      }
      removal_.left.back() = fmt::format("and {} more", more);
    }
  }

  void leave_top(std::string_view why) { report(shown_.string(), why); }

  // `name` stays in the deepest level: its removal failed or must not be tried, and reading it
  // again would not help.
  void leave_entry(const std::string& name, std::string_view why) {
    if (!why.empty()) {
      report(shown_path(name), why);
    }
    levels_.back().kept.insert(name);
  }

  // Levels [first_open_, size) are open and those in [1, first_open_) closed; the top stays
  // open.
  void push(Level level) {
    levels_.push_back(std::move(level));
    if (levels_.size() - first_open_ > open_window) {
      levels_[first_open_].stream.reset();
      ++first_open_;
    }
  }

  Level pop() {
    Level level = std::move(levels_.back());
    levels_.pop_back();
    first_open_ = std::clamp<std::size_t>(first_open_, 1, levels_.size());
    return level;
  }

  // Opens the deepest level, which is closed, as ".." of `below`, the directory just left under
  // it; a link cannot stand in for "..". Fails when that is no longer the directory it was,
  // because something moved `below` meanwhile.
  bool climb_from(const Level& below) {
    Level& level = levels_.back();
    DirStream stream = base::stream_of(Fd(::openat(below.fd(), "..", dir_flags)));
    const std::optional<Node> node = stream ? node_of(::dirfd(stream.get())) : std::nullopt;
    if (!node || !node->same_as(level.node)) {
      return false;
    }
    level.stream = std::move(stream);
    first_open_ = levels_.size() - 1;
    return true;
  }

  // Unlinks a non-directory entry of the deepest level; when that directory denies its owner
  // writing, adds the owner's bits to its mode and tries once more.
  bool unlink_entry(const std::string& name) {
    const int parent = levels_.back().fd();
    if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) {
      return true;
    }
    return errno == EACCES && add_owner_bits(parent) &&
           (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT);
  }

  void remove_entry(const std::string& name, unsigned char type) {
    if (is_directory(levels_.back().fd(), name.c_str(), type)) {
      descend(name);
    } else if (!unlink_entry(name)) {
      if (errno == EISDIR) {
        descend(name);  // replaced by a directory meanwhile
      } else {
        leave_entry(name, why_left(errno));
      }
    }
  }

  void descend(const std::string& name) {
    const int parent = levels_.back().fd();
    Fd fd(open_directory(parent, name.c_str(), top_));
    if (fd.get() < 0) {
      // Gone meanwhile, or not a directory after all (replaced): removed as what it is now.
      if (errno == ENOENT) {
        return;
      }
      if (errno == ENOTDIR || errno == ELOOP) {
        if (!unlink_entry(name)) {
          leave_entry(name, std::strerror(errno));
        }
        return;
      }
      leave_entry(name, why_left(errno));
      return;
    }
    const std::optional<Node> node = node_of(fd.get());
    if (!node) {
      leave_entry(name, std::strerror(errno));
      return;
    }
    if (!top_.shares_mount_with(*node)) {
      leave_entry(name, a_mount_point);
      return;
    }
    if (spared_ && node->same_as(*spared_)) {
      leave_entry(name, "the directory being kept, left in place");
      return;
    }
    push(Level{base::stream_of(std::move(fd)), *node, name, {}, 0, false});
  }

  // Handles the next entry of the deepest directory, or finishes that directory once it has no
  // more entries.
  void step() {
    Level& level = levels_.back();
    errno = 0;
    const dirent* entry = ::readdir(level.stream.get());
    if (entry == nullptr) {
      if (levels_.size() == 1) {
        if (errno != 0) {
          leave_top(std::strerror(errno));
        }
        top_done_ = true;
      } else {
        finish_level(errno);
      }
      return;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || level.keeps(name)) {
      return;
    }
    remove_entry(name, entry->d_type);
  }

  void finish_level(int read_error) {
    Level level = pop();
    if (!levels_.back().stream && !climb_from(level)) {
      // A directory on the path was moved while it was emptied: what is still to be removed of
      // the closed levels is out of reach from here. The top is read again, and meets what it
      // holds anew.
      levels_.resize(1);
      first_open_ = 1;
      levels_.front().revisit = true;
      return;
    }
    if (read_error != 0) {
      leave_entry(level.name, std::strerror(read_error));
      return;
    }
    if (level.revisit && level.rereads < max_rereads) {
      reread(std::move(level));
      return;
    }
    Level& parent = levels_.back();
    const std::optional<Node> now = node_at(parent.fd(), level.name.c_str());
    if (!now || !now->same_as(level.node)) {
      // The emptied directory was moved away meanwhile, and something else may stand at its
      // name now.
      parent.revisit = true;
      return;
    }
    if (::unlinkat(parent.fd(), level.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
      return;
    }
    if (errno == EACCES && add_owner_bits(parent.fd()) &&
        (::unlinkat(parent.fd(), level.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)) {
      return;
    }
    if (errno == ENOTEMPTY || errno == EEXIST) {
      if (!level.kept.empty()) {
        leave_entry(level.name, {});  // what stays in it is named already
      } else if (level.rereads < max_rereads) {
        reread(std::move(level));  // something was made in it meanwhile
      } else {
        leave_entry(level.name, "things kept being made in it");
      }
      return;
    }
    leave_entry(level.name, why_left(errno));
  }

  void reread(Level level) {
    ::rewinddir(level.stream.get());
    level.revisit = false;
    ++level.rereads;
    push(std::move(level));
  }

  Node top_;
  std::filesystem::path shown_;
  std::optional<Node> spared_;
  Deadline deadline_;
  Removal& removal_;
  std::vector<Level> levels_;
  std::size_t first_open_ = 1;
  bool top_done_ = false;
  std::size_t left_count_ = 0;
};

// Whether a mount stands over the directory open as `fd`: the entry of its last name in the
// directory above it is the root of a mount, which hides the directory below it.
bool hidden_by_mount(int fd) {
  std::error_code error;
  const std::filesystem::path named =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  const Fd parent(::openat(fd, "..", dir_flags));
  if (error || !parent.valid() || !named.has_filename()) {
    return false;
  }
  const std::optional<Node> there = node_at(parent.get(), named.filename().c_str());
  return there && there->mount_root;
}

// Empties the directory open as `fd`, known as `node`, and removes its entry `name` in `parent`,
// read again when something was made in it meanwhile. The entry is checked to be that directory
// just before it is removed; `parent` itself is never changed otherwise. When the directory was
// moved meanwhile, it is looked for in the directory above it, by device and inode.
Removal remove_directory(int parent, std::string name, int fd, const Node& node,
                         const std::filesystem::path& shown, const std::optional<Node>& spared,
                         const Deadline& deadline) {
  Removal removal;
  const auto stopped = [&removal, &shown](std::string_view why) {
    removal.removed = false;
    removal.left.push_back(left_entry(shown.string(), why));
    return removal;
  };
  std::optional<HeldEntry> found;
  for (int round = 0; round <= max_rereads; ++round) {
    if (!TreeRemover(node, shown, spared, deadline, removal).empty(fd)) {
      return removal.left.empty() ? stopped("things kept being made in it") : removal;
    }
    if (entry_is(parent, name, fd) && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 &&
        errno != ENOENT) {
      if (errno == ENOTEMPTY || errno == EEXIST) {
        continue;
      }
      return stopped(why_left(errno));
    }
    // A removed directory has no links left. Between the check and the removal another empty
    // directory may have been put at the name; then that one went, and this one is still here.
    const std::optional<Node> now = node_of(fd);
    if (!now || now->links == 0) {
      return removal;
    }
    found = held_entry(fd);
    if (!found) {
      break;
    }
    parent = found->parent();
    name = found->name();
  }
  return stopped("moved or refilled while it was removed");
}

}  // namespace

std::string describe_left(const Removal& removal) {
  std::string text;
  for (const std::string& line : removal.left) {
    text += text.empty() ? "" : ", ";
    text += line;
  }
  return text;
}

Deadline Deadline::in(std::chrono::seconds limit) noexcept {
  return Deadline{std::chrono::steady_clock::now() + limit, limit};
}

bool Deadline::passed() const noexcept {
  return at != std::chrono::steady_clock::time_point::max() &&
         std::chrono::steady_clock::now() >= at;
}

Removal remove_held_directory(int fd, const std::filesystem::path& shown,
                              const Deadline& deadline) noexcept {
  try {
    const std::optional<Node> node = node_of(fd);
    if (!node || node->links == 0) {
      return {};
    }
    std::optional<HeldEntry> entry = held_entry(fd);
    // ".." of a directory that denies its owner search cannot be opened either.
    if (!entry && errno == EACCES && add_owner_bits(fd)) {
      entry = held_entry(fd);
    }
    if (!entry) {
      // Not found above it: its contents still go, and what stays is said.
      Removal removal;
      if (TreeRemover(*node, shown, std::nullopt, deadline, removal).empty(fd)) {
        removal.left.push_back(
            left_entry(shown.string(), hidden_by_mount(fd)
                                           ? a_mount_point
                                           : "empty, but not found in the directory above it"));
      }
      removal.removed = false;
      return removal;
    }
    return remove_directory(entry->parent(), entry->name(), fd, *node, shown, std::nullopt,
                            deadline);
  } catch (...) {
    return stopped_at(shown, "out of memory");
  }
}

Removal remove_path(const std::filesystem::path& path, int spared,
                    const Deadline& deadline) noexcept {
  try {
    std::filesystem::path target = path.lexically_normal();
    if (!target.has_filename()) {
      target = target.parent_path();
    }
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == ".." || target == target.root_path()) {
      return stopped_at(path, "not a path to remove");
    }
    const std::filesystem::path parent_path =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // The directory that holds the entry; links on the way to it are the caller's to choose.
    const Fd parent(::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::optional<Node> parent_node = parent.get() < 0 ? std::nullopt : node_of(parent.get());
    if (!parent_node) {
      if (errno == ENOENT) {
        return {};
      }
      return stopped_at(path, std::strerror(errno));
    }
    const auto failed = [&target](std::string_view why) { return stopped_at(target, why); };
    const std::optional<base::EntryInfo> info = base::entry_info(parent.get(), name.c_str());
    if (!info) {
      return errno == ENOENT ? Removal{} : failed(std::strerror(errno));
    }
    if (info->mount_root) {
      return failed(a_mount_point);
    }
    if (!S_ISDIR(info->status.st_mode)) {
      if (::unlinkat(parent.get(), name.c_str(), 0) == 0 || errno == ENOENT) {
        return {};
      }
      return failed(why_left(errno));
    }
    const Fd dir(open_directory(parent.get(), name.c_str(), *parent_node));
    const std::optional<Node> node = dir.get() < 0 ? std::nullopt : node_of(dir.get());
    if (!node) {
      return errno == ENOENT ? Removal{} : failed(why_left(errno));
    }
    if (!parent_node->shares_mount_with(*node)) {
      return failed(a_mount_point);
    }
    const std::optional<Node> spared_node = spared >= 0 ? node_of(spared) : std::nullopt;
    if (spared_node && node->same_as(*spared_node)) {
      return failed("the directory being kept, left in place");
    }
    return remove_directory(parent.get(), name, dir.get(), *node, target, spared_node, deadline);
  } catch (...) {
    return stopped_at(path, "out of memory");
  }
}

bool remove_tree(const std::filesystem::path& dir, const Deadline& deadline) noexcept {
  return remove_path(dir, -1, deadline).removed;
}

}  // namespace cleanup
