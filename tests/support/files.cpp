// File operations with POSIX calls where the exact semantics matter (mtime through a write handle).
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "text.hpp"

namespace suite {

namespace {

[[noreturn]] void throw_os_error(int error, std::string_view action,
                                 const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(),
                          std::string(action) + " " + path.string());
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd_; }
  /// Closes now and reports the error of close(), which is where a write may fail late.
  int close_now() noexcept {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    throw_os_error(errno, "cannot create", path);
  }
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw_os_error(errno, "cannot write", path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (const int error = fd.close_now(); error != 0) {
    throw_os_error(error, "cannot close", path);
  }
}

std::string read_utf8_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK, so that a FIFO left at the path cannot block the open; only regular files (and
  // directories, whose read fails with EISDIR) are read at all.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    throw_os_error(errno, "cannot open", path);
  }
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
    if (content.size() > max_bytes) {
      throw std::runtime_error("cannot read " + path.string() + ": larger than " +
                               std::to_string(max_bytes) + " bytes");
    }
  }
  if (!is_valid_utf8(content)) {
    throw std::runtime_error(path.string() + ": stream did not contain valid UTF-8");
  }
  return content;
}

void set_modified_through_write_handle(const std::filesystem::path& path,
                                       std::chrono::system_clock::time_point when) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw_os_error(errno, "cannot open for writing", path);
  }
  const auto since_epoch = when.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())},
  };
  (void)::futimens(fd.get(), times);
}

bool entry_exists(const std::filesystem::path& path) noexcept {
  std::error_code error;
  return std::filesystem::exists(path, error) && !error;
}

bool entry_exists_here(const std::filesystem::path& path) noexcept {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

bool is_lone_regular_file(const std::filesystem::path& path) noexcept {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

std::optional<std::filesystem::path> regular_file_within(const std::filesystem::path& path,
                                                         const std::filesystem::path& boundary) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  if (error || !std::filesystem::is_regular_file(resolved, error) || error) {
    return std::nullopt;
  }
  const std::filesystem::path root = std::filesystem::canonical(boundary, error);
  if (error) {
    return std::nullopt;
  }
  const auto [root_end, unused] =
      std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
  if (root_end != root.end()) {
    return std::nullopt;
  }
  return resolved;
}

std::vector<std::string> list_entries(const std::filesystem::path& dir) {
  std::vector<std::string> entries;
  std::error_code error;
  std::filesystem::directory_iterator it(dir, error);
  if (error) {
    return entries;
  }
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) {
      break;
    }
    entries.push_back((dir / it->path().filename()).string());
  }
  return entries;
}

}  // namespace suite
