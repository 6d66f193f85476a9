// Link-free look-ups below a held directory: openat with O_NOFOLLOW, one name at a time.
#include "below.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace suite {

namespace fs = std::filesystem;

namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct CloseDir {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// Why `name` in `dir` could not be opened: an open that does not follow links fails on a link
// with ELOOP, or with ENOTDIR when a directory was asked for, so the entry itself says which.
Refusal refusal_in(int dir, const std::string& name, const fs::path& shown, int error) {
  struct stat info {};
  if ((error == ENOTDIR || error == ELOOP) &&
      ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    return refusal_for(shown, ELOOP);
  }
  return refusal_for(shown, error);
}

// The directory that holds the last name of `relative`, with that name; a name that could lead
// elsewhere ("", ".", "..") is refused as if it did not exist.
struct Parent {
  Fd fd;
  int dir = -1;  // fd, or the base itself when `relative` has one name
  fs::path shown;
  std::string leaf;
  std::optional<Refusal> refusal;
};

Parent open_parent(const Below& base, const fs::path& relative) {
  Parent parent;
  parent.dir = base.dir;
  parent.shown = base.shown;
  std::vector<std::string> names;
  for (const fs::path& part : relative) {
    names.push_back(part.string());
  }
  for (const std::string& name : names) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      parent.refusal = refusal_for(parent.shown / name, ENOENT);
      return parent;
    }
  }
  if (names.empty()) {
    parent.refusal = refusal_for(base.shown, ENOENT);
    return parent;
  }
  parent.leaf = names.back();
  names.pop_back();
  for (const std::string& name : names) {
    Fd next(::openat(parent.dir, name.c_str(), directory_flags));
    parent.shown /= name;
    if (!next) {
      parent.refusal = refusal_in(parent.dir, name, parent.shown, errno);
      return parent;
    }
    parent.fd = std::move(next);
    parent.dir = parent.fd.get();
  }
  return parent;
}

}  // namespace

std::string Refusal::reason_for(const fs::path& subject) const {
  return at == subject ? what : at.string() + ": " + what;
}

Refusal refusal_for(const fs::path& at, int error) {
  if (error == ELOOP) {
    return Refusal{at, "is a symbolic link", true, false};
  }
  return Refusal{at, std::generic_category().message(error), false, error == ENOENT};
}

Opened open_below(const Below& base, const fs::path& relative, int flags) {
  Parent parent = open_parent(base, relative);
  if (parent.refusal) {
    return Opened{Fd(), std::move(parent.refusal)};
  }
  Fd fd(::openat(parent.dir, parent.leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    return Opened{Fd(), refusal_in(parent.dir, parent.leaf, parent.shown / parent.leaf, errno)};
  }
  return Opened{std::move(fd), std::nullopt};
}

Status status_in(int dir, const fs::path& shown, const std::string& name) {
  struct stat info {};
  if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return Status{std::nullopt, refusal_for(shown, errno)};
  }
  if (S_ISLNK(info.st_mode)) {
    return Status{info, refusal_for(shown, ELOOP)};
  }
  return Status{info, std::nullopt};
}

Status status_below(const Below& base, const fs::path& relative) {
  Parent parent = open_parent(base, relative);
  if (parent.refusal) {
    return Status{std::nullopt, std::move(parent.refusal)};
  }
  return status_in(parent.dir, parent.shown / parent.leaf, parent.leaf);
}

Listing list_below(const Below& base, const fs::path& relative) {
  Opened opened = open_below(base, relative, O_RDONLY | O_DIRECTORY);
  if (!opened.fd) {
    return Listing{{}, std::move(opened.refusal)};
  }
  const fs::path shown = base.shown / relative;
  const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(opened.fd.get()));
  if (!dir) {
    return Listing{{}, refusal_for(shown, errno)};
  }
  // The stream owns the descriptor from here on.
  (void)opened.fd.release();
  Listing listing;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      listing.entries.push_back((shown / name).string());
    }
  }
  return listing;
}

}  // namespace suite
