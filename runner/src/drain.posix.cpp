// Draining the child's stdout and stderr in one poll() loop, bounded by a deadline.
#include "drain.posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "os_error.hpp"

namespace runner::detail {
namespace {

constexpr std::size_t chunk_size = std::size_t{64} << 10;

// Only the suite holds the read ends, so making them non-blocking cannot affect the child; it
// keeps a read after a spurious wake-up from blocking the loop.
void set_nonblocking(const Fd& fd) {
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    throw_os_error("cannot set up reading the program's output", errno);
  }
}

// A large capture costs mostly the faults of its fresh pages; in huge pages there are 512 times
// fewer. Only a hint: where the kernel does not give them, nothing changes.
void ask_for_huge_pages(std::string& data) {
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data.data());
  const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (begin + data.capacity()) & ~(huge_page - 1);
  if (end > first) {
    (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
}

}  // namespace

Drain::Drain(Fd out, Fd err, std::size_t cap)
    : streams_{Stream{std::move(out), {}}, Stream{std::move(err), {}}}, cap_(cap) {
  for (const Stream& stream : streams_) {
    set_nonblocking(stream.fd);
  }
}

void Drain::read_available(Stream& stream) {
  // One read per wake-up, so that a stream that never pauses cannot starve the other stream
  // or the deadline. Kept bytes are read straight into the capture; bytes past the cap into a
  // scratch chunk that is dropped.
  std::string& data = stream.capture.data;
  const std::size_t kept = data.size();
  const std::size_t room = std::min(cap_ - std::min(cap_, kept), chunk_size);
  std::array<char, chunk_size> scratch;
  char* into = scratch.data();
  if (room > 0) {
    if (data.capacity() - kept < room) {
      // Geometric growth, so that each kept byte is copied O(1) times; never past the cap.
      data.reserve(std::min(cap_, std::max({kept + room, 2 * data.capacity(), chunk_size})));
      ask_for_huge_pages(data);
    }
    data.resize(kept + room);
    into = data.data() + kept;
  }
  ssize_t got = -1;
  do {
    got = ::read(stream.fd.get(), into, room > 0 ? room : scratch.size());
  } while (got < 0 && errno == EINTR);
  const int read_error = got < 0 ? errno : 0;
  if (room > 0) {
    data.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  }
  if (read_error == EAGAIN || read_error == EWOULDBLOCK) {
    return;
  }
  if (got <= 0) {
    // End of file, or a read error: the stream keeps what it has and is read no more.
    stream.fd.close();
    return;
  }
  if (room == 0) {
    stream.capture.dropped += static_cast<std::size_t>(got);
  }
}

DrainEnd Drain::pump(const Deadline& until, int watch) {
  while (true) {
    if (watch < 0 && streams_closed()) {
      return DrainEnd::streams_closed;
    }
    std::array<pollfd, 3> entries{};
    nfds_t count = 0;
    std::array<Stream*, 3> owners{};
    for (Stream& stream : streams_) {
      if (stream.fd.valid()) {
        owners[count] = &stream;
        entries[count++] = pollfd{stream.fd.get(), POLLIN, 0};
      }
    }
    const nfds_t watch_index = count;
    if (watch >= 0) {
      entries[count++] = pollfd{watch, POLLIN, 0};
    }
    const int ready = ::poll(entries.data(), count, until.poll_timeout());
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw_os_error("cannot wait for the program's output", errno);
    }
    for (nfds_t i = 0; i < watch_index; ++i) {
      if (entries[i].revents != 0) {
        read_available(*owners[i]);
      }
    }
    if (watch >= 0 && entries[watch_index].revents != 0) {
      return DrainEnd::watched_ready;
    }
    if (until.passed()) {
      return watch < 0 && streams_closed() ? DrainEnd::streams_closed : DrainEnd::deadline;
    }
  }
}

}  // namespace runner::detail
