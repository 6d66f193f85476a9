// Writing a buffered stream to a file descriptor, keeping the first error.
#include "helpers/fd_stream.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace harness::detail {

// Collects output in a fixed buffer that drain empties through write_all, the one place that calls
// write(2). Flushes, a full buffer, finish and the destructor all go through drain. Once error_ is
// set, write_all refuses at once, and the callers turn that into a failure the stream can see. The
// free functions below look for this buffer behind a plain std::ostream by dynamic_cast, so they
// also accept streams of other kinds.
FdStreamBuf::FdStreamBuf(int fd) : fd_(fd) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdStreamBuf::~FdStreamBuf() {
  (void)drain();
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
  if (!drain()) {
    return traits_type::eof();
  }
  // The drain has just made room for ch. A call with eof only asks for the flush, so there is no
  // character to store.
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

std::streamsize FdStreamBuf::xsputn(const char* data, std::streamsize count) {
  // Refusing here keeps later small pieces from being buffered, and so seeming to succeed, after a
  // write has failed.
  if (error_ != 0 || count <= 0) {
    return 0;
  }
  const auto size = static_cast<std::size_t>(count);
  const auto room = static_cast<std::size_t>(epptr() - pptr());
  if (size <= room) {
    std::memcpy(pptr(), data, size);
    pbump(static_cast<int>(size));
    return count;
  }
  // Too big for what is left: what is buffered goes first, then this whole piece.
  if (!drain() || !write_all(data, size)) {
    return 0;
  }
  return count;
}

int FdStreamBuf::sync() {
  return drain() ? 0 : -1;
}

bool FdStreamBuf::finish() {
  if (!drain()) {
    return false;
  }
  // No duplicate of a descriptor that is not open: nothing was, or could be, written to it.
  const int copy = ::dup(fd_);
  if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) {
    error_ = errno;
  }
  return error_ == 0;
}

bool FdStreamBuf::drain() {
  const auto size = static_cast<std::size_t>(pptr() - pbase());
  // Resets only the pointers; the bytes stay in place for the write below. Since the buffer counts
  // as empty even if that write fails, a later drain does not send them again.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return write_all(buffer_.data(), size);
}

bool FdStreamBuf::write_all(const char* data, std::size_t size) {
  while (error_ == 0 && size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno != EINTR) {
        error_ = errno;
      }
      continue;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return error_ == 0;
}

void finish_output(std::ostream& stream) {
  auto* buf = dynamic_cast<FdStreamBuf*>(stream.rdbuf());
  if (buf == nullptr) {
    stream.flush();
  } else if (!buf->finish()) {
    stream.setstate(std::ios::badbit);
  }
}

std::string write_failure_reason(const std::ostream& stream) {
  if (const auto* buf = dynamic_cast<const FdStreamBuf*>(stream.rdbuf());
      buf != nullptr && buf->error() != 0) {
    return std::strerror(buf->error());  // NOLINT(concurrency-mt-unsafe)
  }
  return "write failed";
}

bool report_write_failure(std::ostream& out, std::ostream& err) {
  finish_output(out);
  finish_output(err);
  // Standard output comes first, so it alone is named when both have failed. If err is the failed
  // stream, it drops the message and only the returned true tells the caller.
  for (const auto& [stream, name] :
       {std::pair<std::ostream*, std::string_view>{&out, "standard output"},
        std::pair<std::ostream*, std::string_view>{&err, "standard error"}}) {
    if (stream->fail()) {
      err << "error: could not write to " << name << ": " << write_failure_reason(*stream) << '\n';
      err.flush();
      return true;
    }
  }
  return false;
}

}  // namespace harness::detail
