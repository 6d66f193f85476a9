// Removing a directory tree with openat/unlinkat, never following a symbolic link.
#include "cleanup/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cleanup {
namespace {

// At most this many directories of the path being emptied are held open. The removal climbs back
// to one above them through ".." of the directory below it, and checks that it got the directory
// it left; when that directory was moved meanwhile, the path is opened again by name, from the
// top.
constexpr std::size_t open_window = 32;
// A directory that is still not empty after its entries were removed (something was writing
// into it meanwhile) is read again this many times.
constexpr int max_rereads = 3;

constexpr mode_t owner_all = S_IRWXU;

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// Which directory a descriptor is open on.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;

  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return std::nullopt;
  }
  return Identity{info.st_dev, info.st_ino};
}

// A directory being emptied: its stream (null while closed to save descriptors), its name in the
// directory above, the entries that stay in it, which are skipped when it is read again, and
// which directory it was when it was closed.
struct Level {
  DirStream stream;
  std::string name;
  std::vector<std::string> kept;
  int rereads = 0;
  std::optional<Identity> closed_as;

  int fd() const noexcept { return ::dirfd(stream.get()); }
  bool keeps(const std::string& entry) const {
    return std::find(kept.begin(), kept.end(), entry) != kept.end();
  }
};

// A stream over the directory open as `fd` (which it then owns), or null when `fd` is -1 or no
// stream could be made.
DirStream stream_of(int fd) {
  if (fd < 0) {
    return nullptr;
  }
  DirStream stream(::fdopendir(fd));
  if (!stream) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

// Opens `name` in `parent` as a directory without following a link; a directory that denies
// its owner access is opened up first. Returns null when it is not a directory or cannot be
// opened.
DirStream open_directory(int parent, const char* name) {
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(parent, name, flags);
  if (fd < 0 && errno == EACCES) {
    // The entry was seen to be a directory, not a link, and AT_SYMLINK_NOFOLLOW makes sure a
    // link swapped in meanwhile is not chmod-ed through.
    if (::fchmodat(parent, name, owner_all, AT_SYMLINK_NOFOLLOW) == 0) {
      fd = ::openat(parent, name, flags);
    }
  }
  return stream_of(fd);
}

// Unlinks a non-directory entry; when the directory denies its owner writing, opens it up and
// tries once more.
bool unlink_entry(int parent, const char* name, int flags) {
  if (::unlinkat(parent, name, flags) == 0 || errno == ENOENT) {
    return true;
  }
  if (errno != EACCES && errno != EPERM) {
    return false;
  }
  return ::fchmod(parent, owner_all) == 0 &&
         (::unlinkat(parent, name, flags) == 0 || errno == ENOENT);
}

bool is_directory(int parent, const char* name, unsigned char type) {
  if (type != DT_UNKNOWN) {
    return type == DT_DIR;
  }
  struct stat info {};
  return ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Empties and removes one directory tree depth first, with the path from the top to the
// directory being emptied kept as a stack of levels.
class TreeRemover {
 public:
  explicit TreeRemover(int top_parent) : top_parent_(top_parent) {}

  // Removes `name` in the top parent: a non-directory (a link included) directly, a directory
  // with everything below it.
  bool remove(const std::string& name, unsigned char type) {
    if (!is_directory(top_parent_, name.c_str(), type)) {
      return unlink_entry(top_parent_, name.c_str(), 0);
    }
    descend(top_parent_, name);
    while (!levels_.empty()) {
      step();
    }
    return complete_;
  }

 private:
  // The deepest level must be open.
  int parent_fd() const noexcept { return levels_.empty() ? top_parent_ : levels_.back().fd(); }

  // `name` stays in the directory being emptied (or at the top): its removal will fail, and
  // reading it again would not help.
  void leave_entry(const std::string& name) {
    complete_ = false;
    if (!levels_.empty()) {
      levels_.back().kept.push_back(name);
    }
  }

  // Levels [first_open_, size) are open and those above them closed.
  void push(Level level) {
    levels_.push_back(std::move(level));
    if (levels_.size() - first_open_ > open_window) {
      Level& closing = levels_[first_open_];
      closing.closed_as = identity_of(closing.fd());
      closing.stream.reset();
      ++first_open_;
    }
  }

  // Opens the deepest level, which is closed, as ".." of `below`, the directory just left
  // under it; a link cannot stand in for "..". Fails when that is no longer the directory that
  // was closed, because something moved it.
  bool climb_from(const Level& below) {
    Level& level = levels_.back();
    DirStream stream =
        stream_of(::openat(below.fd(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!stream || !level.closed_as || identity_of(::dirfd(stream.get())) != level.closed_as) {
      return false;
    }
    level.stream = std::move(stream);
    first_open_ = levels_.size() - 1;
    return true;
  }

  Level pop() {
    Level level = std::move(levels_.back());
    levels_.pop_back();
    first_open_ = std::min(first_open_, levels_.size());
    return level;
  }

  void descend(int parent, const std::string& name) {
    DirStream stream = open_directory(parent, name.c_str());
    if (!stream) {
      // Gone meanwhile, or not a directory after all (replaced): removed as what it is now.
      if (errno != ENOENT &&
          ((errno != ENOTDIR && errno != ELOOP) || !unlink_entry(parent, name.c_str(), 0))) {
        leave_entry(name);
      }
      return;
    }
    push(Level{std::move(stream), name, {}, 0, std::nullopt});
  }

  // Opens the closed levels again, walking down by name from the top without following a link,
  // and keeps the deepest of them open; those it passes are recorded as the directories they
  // are now. When a directory on the way cannot be opened, it and
  // the levels below it are dropped, and false is returned.
  bool reopen() {
    const std::size_t keep_from = levels_.size() > open_window ? levels_.size() - open_window : 0;
    DirStream passing;
    int parent = top_parent_;
    for (std::size_t i = 0; i < levels_.size(); ++i) {
      Level& level = levels_[i];
      if (!level.stream) {
        DirStream stream = open_directory(parent, level.name.c_str());
        if (!stream) {
          // Read again, the level above meets the entry anew and handles it as what it is
          // now; only the top has no level above.
          if (i == 0 && errno != ENOENT) {
            complete_ = false;
          }
          levels_.resize(i);
          first_open_ = std::min(keep_from, i);
          return false;
        }
        if (i < keep_from) {
          level.closed_as = identity_of(::dirfd(stream.get()));
        }
        (i >= keep_from ? level.stream : passing) = std::move(stream);
      }
      parent = level.stream ? level.fd() : ::dirfd(passing.get());
    }
    first_open_ = keep_from;
    return true;
  }

  // Handles the next entry of the deepest directory, or removes that directory once it has no
  // more entries.
  void step() {
    if (!levels_.back().stream) {
      reopen();
      return;
    }
    Level& level = levels_.back();
    errno = 0;
    const dirent* entry = ::readdir(level.stream.get());
    if (entry == nullptr) {
      finish_level(errno);
      return;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || level.keeps(name)) {
      return;
    }
    if (is_directory(level.fd(), name.c_str(), entry->d_type)) {
      descend(level.fd(), name);
    } else if (!unlink_entry(level.fd(), name.c_str(), 0)) {
      leave_entry(name);
    }
  }

  void finish_level(int read_error) {
    Level level = pop();
    if (!levels_.empty() && !levels_.back().stream && !climb_from(level) && !reopen()) {
      return;
    }
    if (read_error == 0 && unlink_entry(parent_fd(), level.name.c_str(), AT_REMOVEDIR)) {
      return;
    }
    // Not empty although every entry went: something was created meanwhile, so read again.
    const bool appeared = read_error == 0 && (errno == ENOTEMPTY || errno == EEXIST);
    if (appeared && level.kept.empty() && level.rereads < max_rereads) {
      ::rewinddir(level.stream.get());
      ++level.rereads;
      push(std::move(level));
      return;
    }
    leave_entry(level.name);
  }

  int top_parent_;
  std::vector<Level> levels_;
  std::size_t first_open_ = 0;
  bool complete_ = true;
};

// The directory that holds the tree; links on the way to it are the caller's to choose.
DirStream open_parent(const std::filesystem::path& parent) {
  return stream_of(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

bool remove_tree(const std::filesystem::path& dir) noexcept {
  try {
    std::filesystem::path target = dir.lexically_normal();
    if (!target.has_filename()) {
      target = target.parent_path();
    }
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == ".." || target == target.root_path()) {
      return false;
    }
    const std::filesystem::path parent =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const DirStream parent_dir = open_parent(parent);
    if (!parent_dir) {
      return errno == ENOENT;
    }
    const int parent_fd = ::dirfd(parent_dir.get());
    struct stat info {};
    if (::fstatat(parent_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT;
    }
    return TreeRemover(parent_fd).remove(name, S_ISDIR(info.st_mode) ? DT_DIR : DT_REG);
  } catch (...) {
    return false;
  }
}

}  // namespace cleanup
