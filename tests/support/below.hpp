// Look-ups below a held directory that go down one name at a time and never follow a link, so
// that nothing outside the directory is ever reached.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fd.hpp"

namespace suite {

/// Why a look-up found nothing it may use: the entry where it stopped and what was wrong there.
struct Refusal {
  std::filesystem::path at;
  /// "is a symbolic link", or the OS error's text ("No such file or directory", ...).
  std::string what;
  bool is_link = false;
  bool is_absent = false;

  /// "<what>" when the look-up stopped at `subject` itself, else "<at>: <what>".
  std::string reason_for(const std::filesystem::path& subject) const;
};

/// The refusal for an OS error at `at`; ELOOP stands for a link.
Refusal refusal_for(const std::filesystem::path& at, int error);

/// A directory below which look-ups are made: its open descriptor, and the path that stands for
/// it in messages.
struct Below {
  int dir;
  std::filesystem::path shown;
};

/// An open entry, or why there is none.
struct Opened {
  Fd fd;
  std::optional<Refusal> refusal;
};

/// Opens `relative` (plain names only) below `base`: every name but the last as a directory that
/// is not a link, the last with `flags` plus O_NOFOLLOW and O_CLOEXEC.
Opened open_below(const Below& base, const std::filesystem::path& relative, int flags);

/// The entry's own status (a link at the end is not followed), or why there is none.
struct Status {
  std::optional<struct stat> info;
  std::optional<Refusal> refusal;
};

/// The status of `relative` below `base`, the directories on the way opened as open_below does.
Status status_below(const Below& base, const std::filesystem::path& relative);

/// The status of the entry `name` in the open directory `dir`, shown as `shown`.
Status status_in(int dir, const std::filesystem::path& shown, const std::string& name);

/// The entries directly in the directory `relative` below `base`, each as its shown path, in the
/// order the enumeration yields them; an entry that cannot be read is skipped. Nothing, with the
/// refusal, when the directory cannot be opened.
struct Listing {
  std::vector<std::string> entries;
  std::optional<Refusal> refusal;
};
Listing list_below(const Below& base, const std::filesystem::path& relative);

}  // namespace suite
