// Draining the child's stdout and stderr in one poll() loop, bounded by a deadline.
#include "drain.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "os_error.hpp"

namespace runner::detail {
namespace {

// Each read takes up to this much; the pipes are asked to hold as much, so that a program that
// writes a lot is woken and blocked less often.
constexpr std::size_t chunk_size = std::size_t{1} << 20;
// At the deadline, a stream whose writers have all gone is read to its end in at most this many
// reads: the pipe holds at most chunk_size, read in one go into the scratch buffer, and one more
// read finds the end.
constexpr int last_look_reads = 4;
// A capture grows by doubling until it holds more than one read's worth; then it is a large
// stream, and reserves this much (or the cap, if smaller) at once, in huge pages, so that it is
// not copied again on its way to the default cap. The reservation itself is address space only,
// but the kernel clears a huge page whole when it is first touched, 2 MiB for a byte: that is
// why a small stream never gets one.
constexpr std::size_t large_reservation = std::size_t{64} << 20;

// Only the suite holds the read ends, so making them non-blocking cannot affect the child; it
// keeps a read after a spurious wake-up from blocking the loop.
void set_nonblocking(const Fd& fd) {
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    throw_os_error("cannot set up reading the program's output", errno);
  }
}

// A large capture costs mostly the faults of its fresh pages; in huge pages there are 512 times
// fewer, but each is cleared whole when first touched. Only a hint: where the kernel does not
// give them, nothing changes.
void ask_for_huge_pages(std::string& data) {
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data.data());
  const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (begin + data.capacity()) & ~(huge_page - 1);
  if (end > first) {
    (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
}

// Where every read lands before its kept bytes are appended to the capture: one buffer per
// thread, allocated at its first run and never cleared, so that a run allocates (and the allocator
// maps and unmaps) no megabyte of its own.
char* scratch() {
  thread_local const std::unique_ptr<char[]> buffer =
      std::make_unique_for_overwrite<char[]>(chunk_size);
  return buffer.get();
}

}  // namespace

Drain::Drain(Fd out, Fd err, std::size_t cap)
    : streams_{Stream{std::move(out), {}}, Stream{std::move(err), {}}}, cap_(cap) {
  for (const Stream& stream : streams_) {
    set_nonblocking(stream.fd);
    // Only a wish: a pipe that stays at its default size works the same, with more reads.
    (void)::fcntl(stream.fd.get(), F_SETPIPE_SZ, static_cast<int>(chunk_size));
  }
}

void Drain::read_available(Stream& stream) {
  // One read per wake-up, so that a stream that never pauses cannot starve the other stream
  // or the deadline. Every read lands in the scratch buffer, which is never cleared, and only the
  // bytes it got are appended: a read costs what it brings, the empty one at end of file nothing.
  ssize_t got = -1;
  do {
    got = ::read(stream.fd.get(), scratch(), chunk_size);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return;
  }
  if (got <= 0) {
    // End of file, or a read error: the stream keeps what it has and is read no more.
    stream.fd.close();
    return;
  }
  const auto read = static_cast<std::size_t>(got);
  std::string& data = stream.capture.data;
  const std::size_t kept = std::min(read, cap_ - std::min(cap_, data.size()));
  if (data.capacity() - data.size() < kept) {
    // The capacity at least doubles, so each kept byte is copied O(1) times; never past the cap.
    const std::size_t needed = data.size() + kept;
    const bool large = needed > chunk_size;
    data.reserve(std::min(
        cap_, std::max({needed, 2 * data.capacity(), large ? large_reservation : std::size_t{0}})));
    if (large) {
      ask_for_huge_pages(data);
    }
  }
  data.append(scratch(), kept);
  stream.capture.dropped += read - kept;
}

Drain::PollSet Drain::poll_set(int watch) {
  PollSet set;
  for (Stream& stream : streams_) {
    if (stream.fd.valid()) {
      set.owners[set.streams] = &stream;
      set.entries[set.streams++] = pollfd{stream.fd.get(), POLLIN, 0};
    }
  }
  set.count = set.streams;
  if (watch >= 0) {
    set.entries[set.count++] = pollfd{watch, POLLIN, 0};
  }
  return set;
}

DrainEnd Drain::pump(const Deadline& until, int watch) {
  while (true) {
    if (watch < 0 && streams_closed()) {
      return DrainEnd::streams_closed;
    }
    PollSet set = poll_set(watch);
    const int ready = ::poll(set.entries.data(), set.count, until.poll_timeout());
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw_os_error("cannot wait for the program's output", errno);
    }
    for (nfds_t i = 0; i < set.streams; ++i) {
      if (set.entries[i].revents != 0) {
        read_available(*set.owners[i]);
      }
    }
    if (set.watch_ready()) {
      return DrainEnd::watched_ready;
    }
    if (until.passed()) {
      return last_look(watch);
    }
  }
}

DrainEnd Drain::last_look(int watch) {
  PollSet set = poll_set(watch);
  int ready = -1;
  do {
    ready = ::poll(set.entries.data(), set.count, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    throw_os_error("cannot wait for the program's output", errno);
  }
  for (nfds_t i = 0; i < set.streams; ++i) {
    // Every writer has gone: what the pipe still holds is all there is, and is read to its end
    // (in a bounded number of reads, in case a writer was opened anew meanwhile).
    if ((set.entries[i].revents & POLLHUP) != 0) {
      Stream& stream = *set.owners[i];
      for (int read = 0; read < last_look_reads && stream.fd.valid(); ++read) {
        read_available(stream);
      }
    }
  }
  if (set.watch_ready()) {
    return DrainEnd::watched_ready;
  }
  return watch < 0 && streams_closed() ? DrainEnd::streams_closed : DrainEnd::deadline;
}

}  // namespace runner::detail
