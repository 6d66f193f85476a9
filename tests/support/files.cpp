// File operations with POSIX calls where the exact semantics matter (new files only, reads that
// never follow a link).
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

}  // namespace

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw_os_error(errno, "cannot write", path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL with O_CREAT opens nothing that is there already, a link or a FIFO included.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
               0600));
  if (!fd.valid()) {
    throw_os_error(errno, "cannot create", path);
  }
  write_all(fd.get(), bytes, path);
  if (const int error = fd.close(); error != 0) {
    throw_os_error(error, "cannot close", path);
  }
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

}  // namespace suite
