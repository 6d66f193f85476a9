// File operations with POSIX calls where the exact semantics matter (mtime through a write handle,
// reads that never follow a link).
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "base/fd.hpp"
#include "base/utf8.hpp"

namespace suite {

using base::Fd;

namespace {

// Writes whole files, reads bounded UTF-8 text and sets modification times, with failures thrown
// as exceptions that name the path. Both writers go through write_whole, which shares its opening
// step with the time setter, so each of them gets a descriptor already checked to be a regular
// file. Reading instead goes through open_below from a held directory and makes its own type
// check.
[[noreturn]] void throw_os_error(int error, std::string_view action,
                                 const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(),
                          std::string(action) + " " + path.string());
}

// Opens `path` for writing without waiting for a reader of a FIFO that stands there (the open
// then fails, or yields the FIFO), and refuses anything but a regular file.
Fd open_regular_for_writing(const std::filesystem::path& path, int flags, mode_t mode,
                            std::string_view action) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | flags, mode));
  if (fd.get() < 0) {
    throw_os_error(errno, action, path);
  }
  struct stat info {};
  // The type is asked of the open descriptor, not of the path, so the file checked is the one the
  // caller goes on to use even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) {
    throw_os_error(errno, action, path);
  }
  if (!S_ISREG(info.st_mode)) {
    throw std::runtime_error(std::string(action) + " " + path.string() + ": not a regular file");
  }
  return fd;
}

void write_whole(const std::filesystem::path& path, std::string_view bytes, int flags,
                 mode_t mode) {
  Fd fd = open_regular_for_writing(path, O_CREAT | flags, mode, "cannot create");
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw_os_error(errno, "cannot write", path);
    }
    // write may take fewer bytes than offered: after 4 of 10, the view holds the remaining 6 for
    // the next round. Empty input skips the loop and leaves an empty file.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // Closed explicitly because some file systems report a failed write only at close.
  if (const int error = fd.close(); error != 0) {
    throw_os_error(error, "cannot close", path);
  }
}

}  // namespace

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  write_whole(path, bytes, O_TRUNC, 0644);
}

void write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL together with O_CREAT makes the open fail with EEXIST when the name is taken, so
  // existing content is never overwritten.
  write_whole(path, bytes, O_EXCL | O_NOFOLLOW, 0600);
}

std::string read_utf8_below(const Below& base, const std::filesystem::path& relative,
                            std::size_t max_bytes) {
  const std::filesystem::path path = base.shown / relative;
  // O_NONBLOCK, so that a FIFO left at the path cannot block the open; only regular files (and
  // directories, whose read fails with EISDIR) are read at all.
  Opened opened = open_below(base, relative, O_RDONLY | O_NONBLOCK);
  if (opened.refusal) {
    if (opened.refusal->is_link) {
      throw std::runtime_error(opened.refusal->at.string() + ": " + opened.refusal->what);
    }
    throw std::runtime_error("cannot open " + opened.refusal->at.string() + ": " +
                             opened.refusal->what);
  }
  const Fd& fd = opened.fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    throw_os_error(errno, "cannot read", path);
  }
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    throw std::runtime_error("cannot read " + path.string() + ": not a regular file");
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw_os_error(errno, "cannot read", path);
    }
    if (got == 0) {
      break;
    }
    content.append(buffer, static_cast<std::size_t>(got));
    // Counting the bytes read, not trusting st_size, also catches a file that grows during the
    // read. With a limit of 10, 10 bytes pass and 11 throw; content exceeds the limit by at most
    // one buffer before that.
    if (content.size() > max_bytes) {
      throw std::runtime_error("cannot read " + path.string() + ": larger than " +
                               std::to_string(max_bytes) + " bytes");
    }
  }
  // Checked on the whole content, since a multi-byte character may be split between two reads.
  if (!base::is_valid_utf8(content)) {
    throw std::runtime_error(path.string() + ": stream did not contain valid UTF-8");
  }
  return content;
}

void set_modified_through_write_handle(const std::filesystem::path& path,
                                       std::chrono::system_clock::time_point when) {
  const Fd fd = open_regular_for_writing(path, 0, 0, "cannot open for writing");
  const auto since_epoch = when.time_since_epoch();
  // floor rounds towards the past, which keeps the nanoseconds within 0 to 999999999 for times
  // before the epoch too: -0.25 s becomes -1 s plus 750000000 ns. Truncation would give a negative
  // nanosecond part, which futimens rejects.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  // futimens takes the access time first and the modification time second; UTIME_OMIT leaves the
  // access time as it is.
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())},
  };
  (void)::futimens(fd.get(), times);
}

}  // namespace suite
