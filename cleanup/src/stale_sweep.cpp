// The sweep of directories that a run which no longer runs left behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "base/dir_stream.hpp"
#include "base/entry.hpp"
#include "base/fd.hpp"
#include "cleanup/location.hpp"
#include "cleanup/owner.hpp"
#include "cleanup/remove_tree.hpp"
#include "kept_marker.hpp"
#include "owner_state.hpp"

namespace cleanup {

namespace {

namespace fs = std::filesystem;

// mkdtemp replaces its six X by letters and digits.
constexpr std::size_t unique_part = 6;

// The decimal number at the front of `text`, which it consumes; nullopt when there is none.
template <class Number>
std::optional<Number> take_number(std::string_view& text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() ||
      (text.front() == '0' && end - text.data() > 1)) {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

bool take_dash(std::string_view& text) {
  if (text.empty() || text.front() != '-') {
    return false;
  }
  text.remove_prefix(1);
  return true;
}

// Takes "<label>-" off the front of `text` when a label of [a-z0-9_] stands there before the
// unique part: a home named after its test.
void take_label(std::string_view& text) {
  const std::size_t dash = text.find('-');
  if (dash == 0 || dash == std::string_view::npos) {
    return;
  }
  for (const char c : text.substr(0, dash)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      return;
    }
  }
  text.remove_prefix(dash + 1);
}

// The owner of a directory named "<prefix><pid>-<start time>-XXXXXX" or
// "<prefix><pid>-<start time>-<label>-XXXXXX"; nullopt for any other name.
std::optional<Owner> owner_in_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) {
    return std::nullopt;
  }
  name.remove_prefix(prefix.size());
  const std::optional<pid_t> pid = take_number<pid_t>(name);
  if (!pid || *pid <= 0 || !take_dash(name)) {
    return std::nullopt;
  }
  const std::optional<unsigned long long> start = take_number<unsigned long long>(name);
  if (!start || !take_dash(name)) {
    return std::nullopt;
  }
  take_label(name);
  if (name.size() != unique_part) {
    return std::nullopt;
  }
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      return std::nullopt;
    }
  }
  return Owner{*pid, *start};
}

// A directory as mkdtemp makes it: this process's user's, with mode exactly 0700. One made by
// hand with only a matching name is left alone.
bool is_own_private_directory(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == S_IRWXU;
}

// The names directly in the directory open as `parent`; empty when it cannot be read.
std::vector<std::string> names_in(int parent) {
  std::vector<std::string> names;
  const base::DirStream stream = base::own_stream_of(parent);
  if (!stream) {
    return names;
  }
  while (const dirent* entry = ::readdir(stream.get())) {
    names.emplace_back(entry->d_name);
  }
  return names;
}

// Removes the home `name` in `parent` when it is stale; nullopt when it is not, else what its
// removal left. The home is opened by its name without following a link, blocking or entering a
// mount at that name, checked on that descriptor, and locked exclusively without waiting: a live
// owner holds a shared lock on its home for as long as it uses it, so the lock fails for a live
// home in any PID namespace. The lock is held until the removal has ended, so that no owner can
// take a home that is being removed.
std::optional<Removal> remove_if_stale(int parent, const fs::path& parent_path,
                                       const std::string& name, const Owner& owner,
                                       const Deadline& deadline) {
  const base::Fd dir(
      base::open_entry(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  if (dir.get() < 0 || ::fstat(dir.get(), &info) != 0 || !is_own_private_directory(info)) {
    return std::nullopt;
  }
  // A maker that still runs in this PID namespace keeps its home even before it has taken its
  // lock; a pid that means nothing here (the maker runs in another namespace) leaves it to the
  // lock.
  if (detail::owner_state(owner) != detail::OwnerState::gone) {
    return std::nullopt;
  }
  if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) {
    return std::nullopt;
  }
  // After the lock: a maker that kept its home made the marker before it let go of its lock.
  if (detail::kept_marker_in(parent, name) || !entry_is(parent, name, dir.get())) {
    return std::nullopt;
  }
  // Removed from the descriptor that was checked and locked, never by its name again: the name
  // may have been swapped for something else since.
  return remove_held_directory(dir.get(), parent_path / name, deadline);
}

}  // namespace

StaleSweep remove_stale_directories(const fs::path& parent, std::string_view prefix,
                                    const Deadline& deadline) {
  StaleSweep sweep;
  sweep.left.removed = true;
  const base::Fd parent_dir(
      ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (parent_dir.get() < 0) {
    return sweep;
  }
  for (const std::string& name : names_in(parent_dir.get())) {
    const std::optional<Owner> owner = owner_in_name(name, prefix);
    const std::optional<Removal> removal =
        owner ? remove_if_stale(parent_dir.get(), parent, name, *owner, deadline) : std::nullopt;
    if (!removal) {
      continue;
    }
    if (removal->removed) {
      sweep.removed.push_back(parent / name);
    } else {
      sweep.left.removed = false;
      sweep.left.left.insert(sweep.left.left.end(), removal->left.begin(), removal->left.end());
    }
  }
  return sweep;
}

}  // namespace cleanup
