// Removing a directory tree with openat/unlinkat, never following a symbolic link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cleanup/interrupt.hpp"

namespace cleanup {
namespace {

// Deeper trees are left in place (and reported) rather than holding a descriptor per level
// without bound.
constexpr std::size_t max_depth = 256;
// A directory that is still not empty after its entries were removed (something was writing
// into it meanwhile) is read again this many times.
constexpr int max_rereads = 3;

constexpr mode_t owner_all = S_IRWXU;

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// A directory being emptied: its stream, and its name in the directory above.
struct Level {
  DirStream stream;
  std::string name;
  int rereads = 0;
  bool kept_entry = false;

  int fd() const noexcept { return ::dirfd(stream.get()); }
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
  int parent_fd() const noexcept { return levels_.empty() ? top_parent_ : levels_.back().fd(); }

  // Something stays in the directory being emptied (or at the top): its removal will fail, and
  // reading it again would not help.
  void leave_entry() noexcept {
    complete_ = false;
    if (!levels_.empty()) {
      levels_.back().kept_entry = true;
    }
  }

  void descend(int parent, const std::string& name) {
    if (levels_.size() >= max_depth) {
      leave_entry();
      return;
    }
    DirStream stream = open_directory(parent, name.c_str());
    if (!stream) {
      // Not a directory after all (replaced meanwhile): remove it as what it is now.
      if ((errno != ENOTDIR && errno != ELOOP) || !unlink_entry(parent, name.c_str(), 0)) {
        leave_entry();
      }
      return;
    }
    levels_.push_back(Level{std::move(stream), name});
  }

  // Handles the next entry of the deepest open directory, or removes that directory once it
  // has no more entries.
  void step() {
    Level& level = levels_.back();
    errno = 0;
    const dirent* entry = ::readdir(level.stream.get());
    if (entry == nullptr) {
      finish_level(errno);
      return;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
      return;
    }
    if (is_directory(level.fd(), name, entry->d_type)) {
      descend(level.fd(), name);
    } else if (!unlink_entry(level.fd(), name, 0)) {
      leave_entry();
    }
  }

  void finish_level(int read_error) {
    Level level = std::move(levels_.back());
    levels_.pop_back();
    if (read_error == 0 && unlink_entry(parent_fd(), level.name.c_str(), AT_REMOVEDIR)) {
      return;
    }
    // Not empty although every entry went: something was created meanwhile, so read again.
    const bool appeared = read_error == 0 && (errno == ENOTEMPTY || errno == EEXIST);
    if (appeared && !level.kept_entry && level.rereads < max_rereads) {
      ::rewinddir(level.stream.get());
      ++level.rereads;
      levels_.push_back(std::move(level));
      return;
    }
    leave_entry();
  }

  int top_parent_;
  std::vector<Level> levels_;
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
