// Draining the child's stdout and stderr in one poll() loop, bounded by a deadline.
#include "drain.posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

}  // namespace

Drain::Drain(Fd out, Fd err, std::size_t cap)
    : streams_{Stream{std::move(out), {}}, Stream{std::move(err), {}}}, cap_(cap) {
  for (const Stream& stream : streams_) {
    set_nonblocking(stream.fd);
  }
}

void Drain::read_available(Stream& stream) {
  // One read per wake-up, so that a stream that never pauses cannot starve the other stream
  // or the deadline.
  std::array<char, chunk_size> chunk;
  ssize_t got = -1;
  do {
    got = ::read(stream.fd.get(), chunk.data(), chunk.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return;
  }
  if (got <= 0) {
    // End of file, or a read error: the stream keeps what it has and is read no more.
    stream.fd.close();
    return;
  }
  const auto size = static_cast<std::size_t>(got);
  std::string& data = stream.capture.data;
  const std::size_t keep = std::min(size, cap_ - std::min(cap_, data.size()));
  data.append(chunk.data(), keep);
  stream.capture.dropped += size - keep;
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
