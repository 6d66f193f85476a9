// Look-ups below a held directory, one name at a time from held descriptors: every entry is opened
// without following a link or entering another mount, and a link is followed by reading its text
// and going on from the directory that holds it, so that its resolution can never leave the held
// directory, nor wait on a file system mounted inside it.
#include "below.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <deque>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/dir_stream.hpp"
#include "base/entry.hpp"

namespace suite {

using base::Fd;

namespace fs = std::filesystem;

namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// As many links as the kernel follows in one path before it gives ELOOP.
constexpr int max_links_followed = 40;
// Each directory on the way is held open, so that ".." can go back to it: links that lead ever
// deeper end here instead of taking every descriptor the suite may open.
constexpr std::size_t max_depth = 256;

// The names of an absolute path, without the empty and "." ones, which name nothing.
std::vector<std::string> names_of_absolute(std::string_view path) {
  std::vector<std::string> names;
  std::string_view::size_type begin = 0;
  while (begin <= path.size()) {
    const std::string_view::size_type slash = std::min(path.find('/', begin), path.size());
    const std::string_view name = path.substr(begin, slash - begin);
    if (!name.empty() && name != ".") {
      names.emplace_back(name);
    }
    begin = slash + 1;
  }
  return names;
}

// The names after `prefix` in `names` when `names` starts with all of `prefix`'s.
std::optional<std::vector<std::string>> names_after(const std::vector<std::string>& names,
                                                    const std::vector<std::string>& prefix) {
  if (prefix.size() > names.size() || !std::equal(prefix.begin(), prefix.end(), names.begin())) {
    return std::nullopt;
  }
  return std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                                  names.end());
}

// The text of the link `name` in `dir`, or nothing when the entry is no link (any more) or its
// text does not fit PATH_MAX.
std::optional<std::string> link_text(int dir, const std::string& name) {
  char text[PATH_MAX];
  const ssize_t size = ::readlinkat(dir, name.c_str(), text, sizeof text);
  if (size <= 0 || static_cast<std::size_t>(size) >= sizeof text) {
    return std::nullopt;
  }
  return std::string(text, static_cast<std::size_t>(size));
}

// A walk down from the held directory: the directories entered so far, each held open, and the
// names still to go. A link's text is put in front of the names still to go; ".." in it goes
// back to the directory held one step up, and a ".." above the held directory, an absolute text
// or one too many links refuse the link itself.
class Walk {
 public:
  Walk(const Below& base, const fs::path& relative) : base_(base) {
    for (const fs::path& part : relative) {
      names_.push_back(part.string());
    }
  }

  // The plain names of the path asked for; a name that could lead elsewhere ("", ".", "..") is
  // refused as if it did not exist. Checked once, before any link adds names.
  std::optional<Refusal> check_names() {
    if (std::exchange(checked_, true)) {
      return std::nullopt;
    }
    fs::path shown = base_.shown;
    for (const std::string& name : names_) {
      shown /= name;
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return refusal_for(shown, ENOENT);
      }
    }
    if (names_.empty()) {
      return refusal_for(base_.shown, ENOENT);
    }
    return std::nullopt;
  }

  // The directory the walk stands in, for the caller to keep.
  Fd take_dir() {
    if (held_.empty()) {
      return Fd(::fcntl(base_.dir, F_DUPFD_CLOEXEC, 0));
    }
    return std::move(held_.back().fd);
  }

  std::size_t depth() const noexcept { return held_.size(); }

  int dir() const noexcept { return held_.empty() ? base_.dir : held_.back().fd.get(); }
  const fs::path& dir_shown() const noexcept {
    return held_.empty() ? base_.shown : held_.back().shown;
  }
  fs::path shown(const std::string& name) const { return dir_shown() / name; }

  // Drops the "." and ".." in front and the empty names, all from links' texts since the names
  // asked for are plain; gives the refusal of the last link followed when a ".." would go above
  // the held directory.
  std::optional<Refusal> skip_dots() {
    while (!names_.empty() &&
           (names_.front().empty() || names_.front() == "." || names_.front() == "..")) {
      if (names_.front() == "..") {
        if (held_.empty()) {
          return refusal_for(last_link_, ELOOP);
        }
        held_.pop_back();
      }
      names_.pop_front();
    }
    return std::nullopt;
  }

  bool at_last() const noexcept { return names_.size() == 1; }
  // No name is left when a link's text ended in "." or "..": the entry is the directory the walk
  // holds, opened again through "." (which is no link).
  bool done() const noexcept { return names_.empty(); }
  const std::string& next() const noexcept { return names_.front(); }

  void enter(Fd fd, const std::string& name) {
    fs::path shown = dir_shown() / name;
    held_.push_back(Held{std::move(fd), std::move(shown)});
    names_.pop_front();
  }

  // Replaces the next name, the link `name` in dir(), by its text. Gives the refusal when the
  // link may not be followed, nothing when it was; `error` is what the open of the link gave.
  std::optional<Refusal> follow(const std::string& name, int error) {
    const fs::path at = shown(name);
    std::optional<std::string> text = link_text(dir(), name);
    if (!text) {
      return refusal_for(at, error);
    }
    if (++links_ > max_links_followed) {
      return loop_refusal(at);
    }
    if (text->front() == '/') {
      return follow_absolute(at, *text);
    }
    std::deque<std::string> parts;
    std::string::size_type begin = 0;
    for (;;) {
      const std::string::size_type slash = text->find('/', begin);
      parts.push_back(text->substr(begin, slash - begin));
      if (slash == std::string::npos) {
        break;
      }
      begin = slash + 1;
    }
    // A text that ends in "/" leaves an empty last part, which the walk steps over once it
    // stands in the directory before it.
    names_.pop_front();
    names_.insert(names_.begin(), parts.begin(), parts.end());
    last_link_ = at;
    return skip_dots();
  }

 private:
  // An absolute link is followed when its text names a path below the held directory: below the
  // path it is shown as (the path the suite made it at), or below the path the kernel names it
  // by now (where it was moved). The rest of the text is then taken from the held directory
  // itself, never looked up from the root, so it cannot lead anywhere else.
  std::optional<Refusal> follow_absolute(const fs::path& at, const std::string& text) {
    const std::vector<std::string> names = names_of_absolute(text);
    std::optional<std::vector<std::string>> rest;
    if (base_.shown.is_absolute()) {
      rest = names_after(names, names_of_absolute(base_.shown.string()));
    }
    if (!rest) {
      std::error_code error;
      const fs::path now = fs::read_symlink("/proc/self/fd/" + std::to_string(base_.dir), error);
      if (!error && now.is_absolute()) {
        rest = names_after(names, names_of_absolute(now.string()));
      }
    }
    if (!rest) {
      return refusal_for(at, ELOOP);
    }
    held_.clear();
    names_.pop_front();
    names_.insert(names_.begin(), rest->begin(), rest->end());
    last_link_ = at;
    return skip_dots();
  }

  struct Held {
    Fd fd;
    fs::path shown;
  };
  const Below& base_;
  std::vector<Held> held_;
  std::deque<std::string> names_;
  fs::path last_link_;
  int links_ = 0;
  bool checked_ = false;
};

// Goes down to the directory that holds the last name, following links on the way.
std::optional<Refusal> walk_to_last(Walk& walk) {
  if (auto refused = walk.check_names()) {
    return refused;
  }
  for (;;) {
    if (auto refused = walk.skip_dots()) {
      return refused;
    }
    if (walk.done() || walk.at_last()) {
      return std::nullopt;
    }
    const std::string name = walk.next();
    if (walk.depth() == max_depth) {
      return refusal_for(walk.shown(name), ENAMETOOLONG);
    }
    Fd next(base::open_entry(walk.dir(), name.c_str(), directory_flags));
    const int error = errno;
    if (next.valid()) {
      walk.enter(std::move(next), name);
      continue;
    }
    if (error != ELOOP && error != ENOTDIR) {
      return refusal_for(walk.shown(name), error);
    }
    if (auto refused = walk.follow(name, error)) {
      return refused;
    }
  }
}

}  // namespace

std::string Refusal::reason_for(const fs::path& subject) const {
  return at == subject ? what : at.string() + ": " + what;
}

Refusal refusal_for(const fs::path& at, int error) {
  if (error == ELOOP) {
    return Refusal{at, "is a symbolic link", true, false};
  }
  if (error == EXDEV) {
    return Refusal{at, std::string(on_another_mount), false, false};
  }
  return Refusal{at, std::generic_category().message(error), false, error == ENOENT};
}

Refusal loop_refusal(const fs::path& at) {
  return Refusal{at, "too many levels of symbolic links", true, false};
}

Opened open_below(const Below& base, const fs::path& relative, int flags) {
  Walk walk(base, relative);
  for (;;) {
    if (auto refused = walk_to_last(walk)) {
      return Opened{Fd(), std::move(refused)};
    }
    if (walk.done()) {
      Fd fd(::openat(walk.dir(), ".", flags | O_NOFOLLOW | O_CLOEXEC));
      if (!fd.valid()) {
        return Opened{Fd(), refusal_for(walk.dir_shown(), errno)};
      }
      return Opened{std::move(fd), std::nullopt};
    }
    const std::string name = walk.next();
    Fd fd(base::open_entry(walk.dir(), name.c_str(), flags | O_NOFOLLOW));
    const int error = errno;
    if (fd.valid()) {
      return Opened{std::move(fd), std::nullopt};
    }
    if (error != ELOOP && error != ENOTDIR) {
      return Opened{Fd(), refusal_for(walk.shown(name), error)};
    }
    if (auto refused = walk.follow(name, error)) {
      return Opened{Fd(), std::move(refused)};
    }
  }
}

Status status_below(const Below& base, const fs::path& relative) {
  Walk walk(base, relative);
  for (;;) {
    if (auto refused = walk_to_last(walk)) {
      return Status{std::nullopt, std::move(refused)};
    }
    if (walk.done()) {
      struct stat info {};
      if (::fstat(walk.dir(), &info) != 0) {
        return Status{std::nullopt, refusal_for(walk.dir_shown(), errno)};
      }
      return Status{info, std::nullopt};
    }
    const std::string name = walk.next();
    const std::optional<base::EntryInfo> entry = base::entry_info(walk.dir(), name.c_str());
    if (!entry) {
      return Status{std::nullopt, refusal_for(walk.shown(name), errno)};
    }
    if (entry->mount_root) {
      return Status{std::nullopt, refusal_for(walk.shown(name), EXDEV)};
    }
    if (!S_ISLNK(entry->status.st_mode)) {
      return Status{entry->status, std::nullopt};
    }
    if (auto refused = walk.follow(name, ELOOP)) {
      return Status{entry->status, std::move(refused)};
    }
  }
}

Place place_below(const Below& base, const fs::path& relative) {
  Walk walk(base, relative);
  for (;;) {
    if (auto refused = walk_to_last(walk)) {
      return Place{Fd(), {}, {}, std::move(refused)};
    }
    if (walk.done()) {
      return Place{Fd(), {}, {}, refusal_for(walk.dir_shown(), EISDIR)};
    }
    const std::string name = walk.next();
    const std::optional<base::EntryInfo> entry = base::entry_info(walk.dir(), name.c_str());
    const bool is_link = entry && S_ISLNK(entry->status.st_mode);
    if (!is_link) {
      fs::path shown = walk.dir_shown();
      Fd dir = walk.take_dir();
      if (!dir.valid()) {
        return Place{Fd(), {}, {}, refusal_for(shown, errno)};
      }
      return Place{std::move(dir), std::move(shown), name, std::nullopt};
    }
    if (auto refused = walk.follow(name, ELOOP)) {
      return Place{Fd(), {}, {}, std::move(refused)};
    }
  }
}

Listing list_below(const Below& base, const fs::path& relative) {
  Opened opened = open_below(base, relative, O_RDONLY | O_DIRECTORY);
  if (!opened.fd.valid()) {
    return Listing{{}, std::move(opened.refusal)};
  }
  const fs::path shown = base.shown / relative;
  const base::DirStream dir = base::stream_of(std::move(opened.fd));
  if (!dir) {
    return Listing{{}, refusal_for(shown, errno)};
  }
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
