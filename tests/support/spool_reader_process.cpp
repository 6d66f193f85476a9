// One spool reader process: started beside this program, handed descriptors over a socket pair,
// its answer read until its end record or the deadline, killed and reaped on every other end.
#include "spool_reader_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "cleanup/interrupt.hpp"
#include "lasting_thread.hpp"
#include "program_dir.hpp"
#include "spool_answer.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): for posix_spawn

namespace suite {

using base::Fd;

namespace {

constexpr const char* reader_name = "fdi_spool_reader";
// How long a reader that closed its socket, or was killed, may take to end before it is left to
// the clean-up at the end of the run.
constexpr std::chrono::seconds end_bound{5};
// A read shorter than this cannot have grown the reader by more than a few MiB (each page it
// touches for the first time costs a fault of about a microsecond), so its peak is not asked for:
// the kernel's report costs a tenth of a small read.
constexpr std::chrono::milliseconds peak_worth_reading{1};
// Bytes taken from the socket at a time.
constexpr std::size_t receive_chunk = std::size_t{64} << 10;

std::string error_text(int error) {
  return std::strerror(error);  // NOLINT(concurrency-mt-unsafe)
}

// Starts the reader from `dir` with `socket` as its standard input, in a session of its own, with
// an empty signal mask and default dispositions, stdout on /dev/null and no other descriptor but
// standard error. Gives its pid; throws std::runtime_error.
pid_t spawn_reader(const ProgramDir& dir, int socket) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The directory first: closing the descriptors above 2 closes the one that names it.
  posix_spawn_file_actions_addfchdir_np(&actions, dir.fd);
  posix_spawn_file_actions_adddup2(&actions, socket, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string name = reader_name;
  std::string suite_pid = std::to_string(::getpid());
  char* argv[] = {name.data(), suite_pid.data(), nullptr};
  const std::string relative = std::string("./") + reader_name;
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, relative.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    throw std::runtime_error(
        fmt::format("cannot start {:?}: {}", dir.shown + "/" + reader_name, error_text(rc)));
  }
  return pid;
}

Fd open_pidfd(pid_t pid) {
  // glibc's <sys/pidfd.h> lacks C linkage for C++; the kernel sets close-on-exec on a pidfd.
  return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

int poll_timeout(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

// Whether bytes arrive on `socket` within a short spin: a small read answers in about a tenth of
// a millisecond, and waiting for it asleep adds a wake-up on an idle machine.
bool answer_soon(int socket) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(150);
  do {
    pollfd entry{socket, POLLIN, 0};
    if (::poll(&entry, 1, 0) > 0) {
      return true;
    }
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// Whether `fd` polls ready for `events` before `deadline`.
bool ready_before(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, poll_timeout(deadline));
    if (ready > 0) {
      return true;
    }
    if ((ready < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
  }
}

bool send_handover(int socket, const SpoolHandover& handover) {
  int fds[spool_request::file_count];
  std::size_t count = 0;
  for (const int fd : handover.fds) {
    if (fd >= 0) {
      fds[count++] = fd;
    }
  }
  spool_request::Request request = handover.request;
  iovec bytes{&request, sizeof request};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  msghdr message{};
  message.msg_iov = &bytes;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = CMSG_SPACE(count * sizeof(int));
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(count * sizeof(int));
  std::memcpy(CMSG_DATA(header), fds, count * sizeof(int));
  ssize_t sent = -1;
  do {
    sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // The request is small: a stream socket with an empty buffer takes it whole.
  return sent == static_cast<ssize_t>(sizeof request);
}

}  // namespace

std::unique_ptr<SpoolReaderProcess> SpoolReaderProcess::start() {
  const ProgramDir& dir = program_dir();
  if (dir.fd < 0) {
    throw std::runtime_error(dir.problem);
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    throw std::runtime_error("cannot make its socket: " + error_text(errno));
  }
  Fd ours(pair[0]);
  const Fd theirs(pair[1]);
  pid_t pid = -1;
  run_on_lasting_thread([&] {
    pid = cleanup::track_new_process_group([&] { return spawn_reader(dir, theirs.get()); });
  });
  Fd status(::open(fmt::format("/proc/{}/status", pid).c_str(), O_RDONLY | O_CLOEXEC));
  return std::unique_ptr<SpoolReaderProcess>(
      new SpoolReaderProcess(pid, std::move(ours), std::move(status)));
}

SpoolReaderProcess::SpoolReaderProcess(pid_t pid, Fd socket, Fd status)
    : pid_(pid),
      socket_(std::move(socket)),
      pidfd_(open_pidfd(pid)),
      status_(std::move(status)),
      chunk_(std::make_unique<char[]>(receive_chunk)) {}

SpoolReaderProcess::~SpoolReaderProcess() {
  kill_and_reap(nullptr);
}

bool SpoolReaderProcess::idle() const {
  pollfd entry{socket_.get(), POLLIN | POLLRDHUP, 0};
  return !reaped_ && ::poll(&entry, 1, 0) == 0;
}

ReaderOutcome SpoolReaderProcess::read(const SpoolHandover& handover,
                                       std::chrono::steady_clock::time_point deadline,
                                       std::size_t answer_cap, const RecordSink& take) {
  ReaderOutcome outcome;
  const auto started = std::chrono::steady_clock::now();
  if (!send_handover(socket_.get(), handover)) {
    kill_and_reap(&outcome);
    return outcome;
  }
  std::size_t received = 0;
  std::string pending;  // the bytes of records not yet whole
  while (true) {
    // The first bytes are spun for: most answers are whole in them.
    if (!(received == 0 && answer_soon(socket_.get())) &&
        !ready_before(socket_.get(), POLLIN, deadline)) {
      outcome.timed_out = true;
      outcome.peak_rss_kib = peak_rss_kib();
      kill_and_reap(nullptr);
      return outcome;
    }
    const ssize_t got = ::recv(socket_.get(), chunk_.get(), receive_chunk, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      kill_and_reap(&outcome);
      return outcome;
    }
    received += static_cast<std::size_t>(got);
    if (received > answer_cap) {
      outcome.over_cap = true;
      kill_and_reap(nullptr);
      return outcome;
    }
    // Records are taken as they become whole, while the reader goes on with the next ones.
    pending.append(chunk_.get(), static_cast<std::size_t>(got));
    std::size_t at = 0;
    while (const std::optional<spool_answer::Record> record = spool_answer::next(pending, at)) {
      if (record->tag == spool_answer::end) {
        outcome.whole = true;
        if (std::chrono::steady_clock::now() - started >= peak_worth_reading) {
          outcome.peak_rss_kib = peak_rss_kib();
        }
        return outcome;
      }
      take(*record);
    }
    pending.erase(0, at);
  }
}

void SpoolReaderProcess::kill_and_reap(ReaderOutcome* outcome) noexcept {
  if (reaped_) {
    return;
  }
  // A reader that closed its socket is ending by itself: it gets its moment to give its own
  // status before it is killed.
  const auto end_by = std::chrono::steady_clock::now() + end_bound;
  const auto ended = [this, end_by] {
    if (pidfd_.valid()) {
      return ready_before(pidfd_.get(), POLLIN, end_by);
    }
    while (std::chrono::steady_clock::now() < end_by) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid == pid_) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  if (outcome == nullptr || !ended()) {
    ::kill(pid_, SIGKILL);
    (void)ended();
  }
  cleanup::forget_process_group(pid_);
  // Untracked, an ended reader may be reaped by the clean-up's sweep of what runs handed over;
  // through its pidfd the reap here never meets another process that took its pid since.
  siginfo_t info{};
  const int reaped = pidfd_.valid()
                         ? ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()),
                                    &info, WEXITED | WNOHANG)
                         : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
  if (reaped != 0 || info.si_pid == 0) {
    return;  // still not ended, or no longer ours: the clean-up at the end reaps it
  }
  reaped_ = true;
  if (outcome != nullptr && info.si_code == CLD_EXITED) {
    outcome->exit_code = info.si_status;
  } else if (outcome != nullptr) {
    outcome->signal = info.si_status;
  }
}

std::optional<long> SpoolReaderProcess::peak_rss_kib() const {
  char text[4096];
  const ssize_t got = status_.valid() ? ::pread(status_.get(), text, sizeof text, 0) : -1;
  if (got <= 0) {
    return std::nullopt;
  }
  const std::string_view status(text, static_cast<std::size_t>(got));
  constexpr std::string_view label = "VmHWM:";
  const std::size_t at = status.find(label);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t from = at + label.size();
  while (from < status.size() && (status[from] == ' ' || status[from] == '\t')) {
    ++from;
  }
  long kib = 0;
  const auto [end, error] =
      std::from_chars(status.data() + from, status.data() + status.size(), kib);
  if (error != std::errc()) {
    return std::nullopt;
  }
  return kib;
}

}  // namespace suite
