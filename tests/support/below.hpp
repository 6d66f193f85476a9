// Look-ups below a held directory that go down one name at a time from held descriptors, follow a
// symbolic link only while its resolution stays below the directory and never enter another
// mount, so that nothing outside it is ever reached.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.hpp"

namespace suite {

/// Why a look-up found nothing it may use: the entry where it stopped and what was wrong there.
struct Refusal {
  std::filesystem::path at;
  /// "is a symbolic link" (a link that leads out of the directory, through ".." above it or to an
  /// absolute path outside it), "too many levels of symbolic links" (a loop), on_another_mount, or
  /// the OS error's text ("No such file or directory", ...).
  std::string what;
  bool is_link = false;
  bool is_absent = false;

  /// "<what>" when the look-up stopped at `subject` itself, else "<at>: <what>".
  std::string reason_for(const std::filesystem::path& subject) const;
};

/// What a look-up says of an entry on another mount than the held directory, which it never
/// enters: a file system mounted there may not answer at all.
inline constexpr std::string_view on_another_mount = "is a mount point, not entered";

/// The refusal for an OS error at `at`; ELOOP stands for a link, EXDEV for a mount point.
Refusal refusal_for(const std::filesystem::path& at, int error);

/// The refusal for a link at `at` that would be one too many to follow (a loop).
Refusal loop_refusal(const std::filesystem::path& at);

/// A directory below which look-ups are made: its open descriptor, and the path that stands for
/// it in messages.
struct Below {
  int dir;
  std::filesystem::path shown;
};

/// An open entry, or why there is none.
struct Opened {
  base::Fd fd;
  std::optional<Refusal> refusal;
};

/// Opens `relative` (plain names only) below `base`: every name but the last as a directory, the
/// last with `flags` plus O_NOFOLLOW and O_CLOEXEC, none of them across a mount point (refused
/// as on_another_mount). A link on the way or at the end is followed when its resolution stays
/// below `base` (as openat2's RESOLVE_BENEATH does): its names are taken one at a time from the
/// directory that holds it, ".." going back to the directory held one step up, never above
/// `base`. An absolute link is followed when its text names a path below `base`, by `base.shown`
/// or by the path the kernel gives `base.dir` now (where it was moved): the rest of the text is
/// then taken from `base` itself. Any other link is refused where it stands.
Opened open_below(const Below& base, const std::filesystem::path& relative, int flags);

/// Where `relative` leads below `base`, links followed as open_below does: the directory that
/// holds the entry, held open and shown as `shown`, and the entry's name in it. The entry itself
/// need not exist; it may be a link only if it became one since it was looked at.
struct Place {
  base::Fd dir;
  std::filesystem::path shown;
  std::string name;
  std::optional<Refusal> refusal;
};
Place place_below(const Below& base, const std::filesystem::path& relative);

/// The status of what `relative` leads to, links followed as open_below does, or why there is
/// none.
struct Status {
  std::optional<struct stat> info;
  std::optional<Refusal> refusal;
};

Status status_below(const Below& base, const std::filesystem::path& relative);

/// The entries directly in the directory `relative` below `base`, each as its shown path, in the
/// order the enumeration yields them; an entry that cannot be read is skipped; links on the way
/// are followed as open_below does. Nothing, with the
/// refusal, when the directory cannot be opened.
struct Listing {
  std::vector<std::string> entries;
  std::optional<Refusal> refusal;
};
Listing list_below(const Below& base, const std::filesystem::path& relative);

}  // namespace suite
