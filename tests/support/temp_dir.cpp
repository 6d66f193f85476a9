// TempDir: mkdtemp in the system's temp dir with the owner in the name, held by a descriptor,
// tracked for interrupt cleanup, removed link-safely wherever it went.
#include "temp_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cleanup/interrupt.hpp"
#include "cleanup/location.hpp"
#include "cleanup/owner.hpp"
#include "cleanup/remove_tree.hpp"

namespace suite {

using base::Fd;

namespace fs = std::filesystem;

namespace {

std::string owner_part() {
  const std::optional<cleanup::Owner> owner = cleanup::this_process();
  return owner ? cleanup::owner_record(*owner) + "-" : std::string();
}

fs::path make_unique_dir(std::string_view prefix, std::string_view label) {
  // temp_directory_path() honours TMPDIR; mkdtemp makes the directory with mode 0700.
  std::string pattern = (fs::temp_directory_path() / prefix).string() + owner_part();
  if (!label.empty()) {
    pattern += std::string(label) + "-";
  }
  pattern += "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot create a temporary directory like " + pattern);
  }
  return fs::absolute(fs::path(buffer.data()));
}

// A directory just made, and the descriptor that holds it and its lock.
struct MadeDir {
  fs::path path;
  Fd fd;
};

// Makes the directory and takes a shared lock on it, held for as long as the descriptor is open:
// a later run's sweep, in this PID namespace or another, removes only a home it can lock
// exclusively. A sweep that found the new directory before the lock was taken may hold it and be
// removing it; that one is left to the sweep and another is made. Where the file system has no
// such locks the directory goes unlocked: a sweep cannot lock it either.
MadeDir make_locked_dir(std::string_view prefix, std::string_view label) {
  constexpr int attempts = 8;
  for (int attempt = 1;; ++attempt) {
    fs::path path = make_unique_dir(prefix, label);
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
      const int error = errno;
      (void)::rmdir(path.c_str());
      throw std::system_error(error, std::generic_category(),
                              "cannot open the temporary directory " + path.string());
    }
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
      return {std::move(path), std::move(fd)};
    }
    if (attempt == attempts) {
      throw std::system_error(EWOULDBLOCK, std::generic_category(),
                              "cannot lock a temporary directory like " + path.string());
    }
  }
}

}  // namespace

TempDir::TempDir(std::string_view prefix, std::string_view label) {
  path_ = cleanup::track_new_directory([this, prefix, label] {
    MadeDir made = make_locked_dir(prefix, label);
    dir_ = std::move(made.fd);
    return std::move(made.path);
  });
  cleanup::hold_directory(path_, dir_.get());
}

TempDir::~TempDir() {
  release();
}

TempDir::TempDir(TempDir&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      dir_(std::move(other.dir_)),
      kept_(std::exchange(other.kept_, false)),
      not_marked_(std::move(other.not_marked_)) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::exchange(other.path_, {});
    dir_ = std::move(other.dir_);
    kept_ = std::exchange(other.kept_, false);
    not_marked_ = std::move(other.not_marked_);
  }
  return *this;
}

std::optional<fs::path> TempDir::location() const {
  return cleanup::current_location(dir_.get());
}

std::optional<TempDir::Kept> TempDir::keep() {
  kept_ = true;
  const std::optional<cleanup::HeldEntry> entry = cleanup::held_entry(dir_.get());
  if (!entry) {
    return std::nullopt;
  }
  // Kept first, so that an interrupt while it is moved back leaves it wherever it is then.
  not_marked_ = cleanup::keep_directory(path_);
  // By device and inode: through a linked temp dir the kernel names the same entry otherwise.
  if (cleanup::is_at(dir_.get(), path_)) {
    return Kept{path_, {}};
  }
  std::string not_moved_back = move_back(*entry);
  if (not_moved_back.empty()) {
    return Kept{path_, {}};
  }
  return Kept{location().value_or(path_), std::move(not_moved_back)};
}

std::string TempDir::move_back(const cleanup::HeldEntry& entry) {
  // What stands at the first path is not this directory; it goes, but this directory is never
  // entered nor removed, wherever it turns up in what goes.
  const cleanup::Removal removal = cleanup::remove_path(path_, dir_.get());
  if (!removal.removed) {
    return "what stands there could not be removed: " + cleanup::describe_left(removal);
  }
  const Fd parent(::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) {
    return std::generic_category().message(errno);
  }
  const std::string name = path_.filename().string();
  // From the entry found by device and inode in the directory that holds it, never replacing
  // what was put at the first path meanwhile.
  if (::renameat2(entry.parent(), entry.name().c_str(), parent.get(), name.c_str(),
                  RENAME_NOREPLACE) != 0) {
    return std::generic_category().message(errno);
  }
  if (!cleanup::entry_is(parent.get(), name, dir_.get())) {
    return "another directory was put in its place while it was moved back";
  }
  return {};
}

cleanup::Removal TempDir::remove() noexcept {
  cleanup::Removal removal;
  if (path_.empty()) {
    return removal;
  }
  if (!kept_) {
    // One removal, from the held descriptor, wherever the CLI moved the directory, and of what
    // the CLI put at its first path, if it moved it. Tracked until both are done, so that an
    // interrupt during a long removal still finishes it.
    removal = cleanup::remove_held_and_path(dir_.get(), path_);
  }
  cleanup::forget_directory(path_);
  dir_.close();
  path_.clear();
  return removal;
}

void TempDir::release() noexcept {
  (void)remove();
}

}  // namespace suite
