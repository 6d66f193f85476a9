// Drop files: locations and consistent reads.
#include "drops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>

#include "os_error.hpp"
#include "unique_fd.hpp"

namespace reference {

namespace {

// Builds the paths of an agent's drops and reads a drop as one snapshot. read_drop opens the file
// once and does everything else through that descriptor: it checks type and size, then reads the
// content between two fstat results until both agree. The fail helpers throw with the current
// errno, so nothing that may change errno can come between a failed call and them.
constexpr int read_attempts = 5;

[[noreturn]] void fail(const std::filesystem::path& path, std::string_view what) {
  throw_errno("cannot {} drop {}", what, path.string());
}

struct stat stat_of(int fd, const std::filesystem::path& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    fail(path, "stat");
  }
  return info;
}

// Nanoseconds count too, so two writes of equal length within one second still differ when the
// file system stamps them apart.
bool same_write(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_size == b.st_size && a.st_ino == b.st_ino;
}

[[noreturn]] void fail_too_large(const std::filesystem::path& path) {
  errno = EFBIG;
  throw_errno("drop {} is larger than {} bytes, the most a drop may hold", path.string(),
              max_drop_bytes);
}

// Reads from the start to the end, but never more than one byte past the cap: a file that
// grows while it is read is refused like one that was too large from the start.
std::string read_all(int fd, const std::filesystem::path& path) {
  // Every attempt shares one descriptor, whose offset the previous attempt left at the end;
  // without the rewind the next one would read nothing.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    fail(path, "rewind");
  }
  std::string content;
  char buffer[1 << 16];
  for (;;) {
    // With the cap of 262144 bytes already read, room is 1: one more byte proves the file too
    // large, end of file accepts it. The check below throws before room can reach 0, where read
    // would return 0 and look like end of file.
    const std::size_t room = static_cast<std::size_t>(max_drop_bytes) + 1 - content.size();
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, room));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail(path, "read");
    }
    if (got == 0) {
      return content;
    }
    content.append(buffer, static_cast<std::size_t>(got));
    if (static_cast<std::int64_t>(content.size()) > max_drop_bytes) {
      fail_too_large(path);
    }
  }
}

}  // namespace

std::string_view kind_name(DropKind kind) {
  return kind == DropKind::commune ? "commune" : "signoff";
}

std::string_view kind_title(DropKind kind) {
  return kind == DropKind::commune ? "Commune" : "Signoff";
}

std::filesystem::path drop_dir(const std::filesystem::path& work_dir) {
  return work_dir / ".claude";
}

std::filesystem::path drop_path(const std::filesystem::path& work_dir, std::string_view agent,
                                DropKind kind) {
  return drop_dir(work_dir) / fmt::format("{}-{}.md", agent, kind_name(kind));
}

std::optional<Drop> read_drop(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a FIFO planted at the drop's name from blocking the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    fail(path, "open");
  }
  struct stat before = stat_of(fd.get(), path);
  if (!S_ISREG(before.st_mode)) {
    // No system call failed here, so errno is set by hand for the exception that fail throws.
    errno = EINVAL;
    fail(path, "use a non-regular file as a");
  }
  if (before.st_size > max_drop_bytes) {
    fail_too_large(path);
  }
  std::string content;
  for (int attempt = 1;; ++attempt) {
    content = read_all(fd.get(), path);
    const struct stat after = stat_of(fd.get(), path);
    const bool settled =
        same_write(before, after) && static_cast<std::int64_t>(content.size()) == after.st_size;
    // The newer stat becomes the baseline, so a write that ended during this attempt can settle on
    // the next.
    before = after;
    if (settled || attempt == read_attempts) {
      break;
    }
  }
  // Braced initialisers are evaluated left to right, so the size is taken before the content is
  // moved away.
  return Drop{path, before.st_mtim, static_cast<std::int64_t>(content.size()), std::move(content)};
}

}  // namespace reference
