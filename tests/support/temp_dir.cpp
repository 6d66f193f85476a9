// TempDir: mkdtemp in the system's temp dir with the owner in the name, held by a descriptor,
// tracked for interrupt cleanup, removed link-safely wherever it went.
#include "temp_dir.hpp"

#include <fcntl.h>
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

namespace fs = std::filesystem;

namespace {

std::string owner_part() {
  const std::optional<cleanup::Owner> owner = cleanup::this_process();
  return owner ? cleanup::owner_record(*owner) + "-" : std::string();
}

fs::path make_unique_dir(std::string_view prefix) {
  // temp_directory_path() honours TMPDIR; mkdtemp makes the directory with mode 0700.
  std::string pattern = (fs::temp_directory_path() / prefix).string() + owner_part() + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot create a temporary directory like " + pattern);
  }
  return fs::absolute(fs::path(buffer.data()));
}

}  // namespace

TempDir::TempDir(std::string_view prefix)
    : path_(cleanup::track_new_directory([prefix] { return make_unique_dir(prefix); })),
      dir_(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
  if (!dir_) {
    const int error = errno;
    release();
    throw std::system_error(error, std::generic_category(),
                            "cannot open the temporary directory " + path_.string());
  }
  cleanup::hold_directory(path_, dir_.get());
}

TempDir::~TempDir() {
  release();
}

TempDir::TempDir(TempDir&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      dir_(std::move(other.dir_)),
      kept_(std::exchange(other.kept_, false)) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::exchange(other.path_, {});
    dir_ = std::move(other.dir_);
    kept_ = std::exchange(other.kept_, false);
  }
  return *this;
}

std::optional<fs::path> TempDir::location() const {
  return cleanup::current_location(dir_.get());
}

std::optional<TempDir::Kept> TempDir::keep() {
  const std::optional<fs::path> where = location();
  kept_ = true;
  if (!where) {
    return std::nullopt;
  }
  // Kept first, so that an interrupt while it is moved back leaves it wherever it is then.
  (void)cleanup::keep_directory(path_);
  if (*where == path_) {
    return Kept{path_, {}};
  }
  std::string not_moved_back = move_back(*where);
  if (not_moved_back.empty()) {
    return Kept{path_, {}};
  }
  return Kept{*where, std::move(not_moved_back)};
}

std::string TempDir::move_back(const fs::path& moved) {
  // What stands at the first path is not this directory (location() found it elsewhere).
  if (!cleanup::remove_tree(path_)) {
    return "what stands there could not be removed";
  }
  if (std::rename(moved.c_str(), path_.c_str()) != 0) {
    return std::generic_category().message(errno);
  }
  return {};
}

void TempDir::release() noexcept {
  if (path_.empty()) {
    return;
  }
  if (!kept_) {
    try {
      // Moved within its file system, the directory is removed where it went; what was put at
      // its first path (a link is removed as the link) goes below.
      if (const std::optional<fs::path> moved = location(); moved && *moved != path_) {
        (void)cleanup::remove_tree(*moved);
      }
    } catch (...) {
      // Finding it cost memory that was not there; what is at the first path still goes.
    }
    // Tracked until it is gone, so that an interrupt during a long removal still finishes it.
    (void)cleanup::remove_tree(path_);
  }
  cleanup::forget_directory(path_);
  dir_.reset();
  path_.clear();
}

}  // namespace suite
