// The sweep of directories that a run which no longer runs left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>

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

// The owner of a directory named "<prefix><pid>-<start time>-XXXXXX"; nullopt for any other name.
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
  if (!start || !take_dash(name) || name.size() != unique_part) {
    return std::nullopt;
  }
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      return std::nullopt;
    }
  }
  return Owner{*pid, *start};
}

// A directory itself (not a link to one) as mkdtemp makes it: this process's user's, with mode
// exactly 0700. One made by hand with only a matching name is left alone.
bool is_own_private_directory(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 07777) == S_IRWXU;
}

// Whether anything stands at `path`, a link counting as itself; an error other than a missing
// entry counts as something there.
bool exists_without_following_link(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

}  // namespace

std::vector<fs::path> remove_stale_directories(const fs::path& parent, std::string_view prefix) {
  std::vector<fs::path> removed;
  std::error_code error;
  fs::directory_iterator it(parent, error);
  if (error) {
    return removed;
  }
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) {
      break;
    }
    const fs::path path = parent / it->path().filename();
    const std::optional<Owner> owner = owner_in_name(path.filename().string(), prefix);
    if (!owner || !is_own_private_directory(path) ||
        exists_without_following_link(detail::kept_marker(path)) ||
        detail::owner_state(*owner) != detail::OwnerState::gone) {
      continue;
    }
    if (remove_tree(path)) {
      removed.push_back(path);
    }
  }
  return removed;
}

}  // namespace cleanup
