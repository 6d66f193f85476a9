// The spool reader: a program of the suite's own that reads one spool database in a process of
// its own, so that the suite can end it at its time limit whatever SQLite is doing, and a crash
// or a runaway allocation inside SQLite stays out of the suite.
//
// Usage: fdi_spool_reader <suite pid> <database> <wal> <journal>, each file given as
// "<descriptor>:<device>:<inode>" of a descriptor the suite holds and verified, or "-" for none.
// The reader takes each file through /proc/<suite pid>/fd/<descriptor>, read-only, and uses it
// only when the suite is its parent and the file is the verified one; SQLite then sees the files
// only through the overlay VFS, so nothing on disk is ever written. The answer goes to stdout.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "overlay_vfs.hpp"
#include "read_bodies.hpp"
#include "support/spool_answer.hpp"

namespace {

constexpr const char* vfs_name = "fdi-spool-overlay";

template <typename Number>
bool parse(std::string_view text, Number& out) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, out);
  return error == std::errc() && at == end;
}

// The suite's descriptor named by `given`, opened anew for reading; -1 for "-"; nothing when the
// text is malformed or the file is not the one the suite verified.
std::optional<int> open_given(pid_t suite, std::string_view given) {
  if (given == "-") {
    return -1;
  }
  const auto first = given.find(':');
  const auto second = given.find(':', first + 1);
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  if (first == std::string_view::npos || second == std::string_view::npos ||
      !parse(given.substr(0, first), fd) ||
      !parse(given.substr(first + 1, second - first - 1), device) ||
      !parse(given.substr(second + 1), inode)) {
    return std::nullopt;
  }
  const std::string path = fmt::format("/proc/{}/fd/{}", suite, fd);
  const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (opened < 0 || ::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_dev != device || info.st_ino != inode) {
    return std::nullopt;
  }
  return opened;
}

}  // namespace

int main(int argc, char** argv) {
  namespace answer = suite::spool_answer;
  pid_t suite = 0;
  if (argc != 5 || !parse(std::string_view(argv[1]), suite) || suite != ::getppid()) {
    std::fputs("fdi_spool_reader: to be started by the suite only\n", stderr);
    return 2;
  }
  const char* names[] = {"/spool.db", "/spool.db-wal", "/spool.db-journal"};
  spool_reader::BackedFile files[3];
  for (int i = 0; i < 3; ++i) {
    const std::optional<int> fd = open_given(suite, argv[2 + i]);
    if (!fd || (i == 0 && *fd < 0)) {
      std::string out;
      answer::append(out, answer::not_read, "the reader could not take the verified files");
      answer::append(out, answer::end, {});
      (void)!::write(STDOUT_FILENO, out.data(), out.size());
      return 1;
    }
    files[i] = spool_reader::BackedFile{names[i], *fd};
  }
  if (!spool_reader::register_overlay_vfs(vfs_name, files, 3)) {
    return 1;
  }
  return spool_reader::read_bodies(names[0], vfs_name, answer::bytes_cap, answer::bodies_cap,
                                   STDOUT_FILENO)
             ? 0
             : 1;
}
