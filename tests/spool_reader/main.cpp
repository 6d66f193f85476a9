// The spool reader: a program of the suite's own that reads spool databases in a process of its
// own, so that the suite can end a read at its time limit whatever SQLite is doing, and a crash
// or a runaway allocation inside SQLite stays out of the suite.
//
// Usage: fdi_spool_reader <suite pid>, started by the suite with one end of a socket pair as its
// standard input. The reader serves one read after another: each request hands it the
// descriptors of a spool's files (support/spool_request.hpp), each answer goes back on the same
// socket (support/spool_answer.hpp). A file is used only when it is still the regular file with
// one name that the suite checked; SQLite then sees the files only through the overlay VFS, so
// nothing on disk is ever written. The reader ends when the suite closes its end, and is killed
// when the suite's thread that started it ends.
#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "base/fd.hpp"
#include "overlay_vfs.hpp"
#include "read_bodies.hpp"
#include "support/spool_answer.hpp"
#include "support/spool_request.hpp"

namespace {

namespace answer = suite::spool_answer;
namespace request = suite::spool_request;
using base::Fd;

constexpr const char* vfs_name = "fdi-spool-overlay";
constexpr int socket_fd = STDIN_FILENO;
// Freed memory up to this much stays with the process, and blocks below it come from the heap.
constexpr int reuse_below = 32 << 20;

// One request as it arrived: the descriptors of the files it hands over (invalid for a file it
// does not), and whether the request was well formed.
struct Received {
  std::array<Fd, request::file_count> files;
  bool well_formed = false;
};

// Keeps the descriptors of the message's SCM_RIGHTS, in order; gives false when some were cut.
bool take_descriptors(msghdr& message, std::vector<Fd>& out) {
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
      continue;
    }
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t k = 0; k < count; ++k) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header) + k * sizeof(int), sizeof(int));
      out.emplace_back(fd);
    }
  }
  return (message.msg_flags & MSG_CTRUNC) == 0;
}

// Whether the handed descriptor is still the file the suite checked: a regular file with the
// device and inode it saw, and no second name given to it since.
bool is_the_checked_file(int fd, const request::Identity& identity) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
         info.st_dev == identity.device && info.st_ino == identity.inode;
}

// Puts the descriptors into the slots of the files the request says come, and checks each; gives
// whether the request holds exactly those, the database among them.
bool place_files(const request::Request& wanted, std::vector<Fd>& fds, Received& received) {
  if ((wanted.handed & 1U) == 0 || wanted.handed >= (1U << request::file_count)) {
    return false;
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < request::file_count; ++i) {
    if (((wanted.handed >> i) & 1U) == 0) {
      continue;
    }
    if (next == fds.size() || !is_the_checked_file(fds[next].get(), wanted.files[i])) {
      return false;
    }
    received.files[i] = std::move(fds[next++]);
  }
  return next == fds.size();
}

// Reads the next request; false when the suite has closed its end (or the socket failed).
bool receive(Received& received) {
  request::Request wanted;
  auto* bytes = reinterpret_cast<char*>(&wanted);
  std::size_t got = 0;
  std::vector<Fd> fds;
  bool whole = true;
  while (got < sizeof wanted) {
    iovec piece{bytes + got, sizeof wanted - got};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * request::file_count)];
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(socket_fd, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    whole = take_descriptors(message, fds) && whole;
    got += static_cast<std::size_t>(n);
  }
  received.well_formed = whole && place_files(wanted, fds, received);
  return true;
}

bool refuse_files() {
  std::string out;
  answer::append(out, answer::not_read, "the reader could not take the verified files");
  answer::append(out, answer::end, {});
  return ::send(socket_fd, out.data(), out.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(out.size());
}

// Resets the peak resident set size that the kernel reports for this process, so that the suite
// reads each read's own peak; without /proc there is no peak to read either.
void reset_peak(int clear_refs) {
  if (clear_refs >= 0) {
    (void)!::write(clear_refs, "5", 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  pid_t suite = 0;
  const std::string_view given = argc == 2 ? std::string_view(argv[1]) : std::string_view();
  const auto parsed = std::from_chars(given.data(), given.data() + given.size(), suite);
  if (argc != 2 || parsed.ec != std::errc() || parsed.ptr != given.data() + given.size() ||
      suite != ::getppid()) {
    std::fputs("fdi_spool_reader: to be started by the suite only\n", stderr);
    return 2;
  }
  // Killed with the suite's thread that started it, also in the middle of a read that never ends;
  // a suite that ended before this was set is no longer the parent.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != suite) {
    return 2;
  }
  // A suite that goes away mid-answer makes the write fail, and the reader end.
  std::signal(SIGPIPE, SIG_IGN);
  // One thread uses SQLite here, so its mutexes are left out. Memory a read freed is kept for the
  // next one rather than given back and faulted in again; the suite ends a reader that grew large.
  sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
  ::mallopt(M_TRIM_THRESHOLD, reuse_below);
  ::mallopt(M_MMAP_THRESHOLD, reuse_below);
  if (!spool_reader::register_overlay_vfs(vfs_name)) {
    return 1;
  }
  const Fd clear_refs(::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC));
  // Not dumpable from here on, as the suite: a process of the same user (one a CLI left behind)
  // may then neither read nor write the reader's memory, nor take its descriptors through
  // /proc/<reader>/fd. After the open above, which the kernel then allows root only.
  (void)::prctl(PR_SET_DUMPABLE, 0);
  const char* names[] = {"/spool.db", "/spool.db-wal", "/spool.db-journal"};
  while (true) {
    Received received;
    if (!receive(received)) {
      return 0;
    }
    if (!received.well_formed) {
      if (!refuse_files()) {
        return 1;
      }
      continue;
    }
    spool_reader::BackedFile files[request::file_count];
    for (int i = 0; i < request::file_count; ++i) {
      files[i] =
          spool_reader::BackedFile{names[i], received.files[static_cast<std::size_t>(i)].get()};
    }
    spool_reader::serve_files(files, request::file_count);
    reset_peak(clear_refs.get());
    const bool answered = spool_reader::read_bodies(names[0], vfs_name, answer::bytes_cap,
                                                    answer::bodies_cap, socket_fd);
    spool_reader::serve_files(nullptr, 0);
    if (!answered) {
      return 1;
    }
  }
}
