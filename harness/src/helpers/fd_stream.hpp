// An output stream on a file descriptor that remembers why its first write failed.
#pragma once

#include <array>
#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

namespace harness::detail {

/// Buffers what is written and hands it to write(2) on a flush, when full and at the end, in
/// whole (a short write goes on from where it stopped, EINTR is retried). After the first failed
/// write it keeps that write's errno and takes nothing more, so that the stream reports failure.
class FdStreamBuf final : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd);
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;
  ~FdStreamBuf() override;

  /// The errno of the first write that failed; 0 while none has.
  [[nodiscard]] int error() const noexcept { return error_; }

  /// Writes what is buffered and closes a duplicate of the descriptor, which hands over what a
  /// file system still holds back and reports its error as a close of the last one would (the
  /// descriptor itself stays open). Returns false once a write or that close has failed.
  bool finish();

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  /// Writes the buffered bytes; false once a write has failed.
  bool drain();
  bool write_all(const char* data, std::size_t size);

  int fd_;
  int error_ = 0;
  std::array<char, 4096> buffer_{};
};

/// An std::ostream over an FdStreamBuf.
class FdOStream final : public std::ostream {
 public:
  explicit FdOStream(int fd) : std::ostream(nullptr), buf_(fd) { rdbuf(&buf_); }

 private:
  FdStreamBuf buf_;
};

/// Finishes `stream` (see FdStreamBuf::finish), or flushes it when it is not on a descriptor;
/// sets its badbit when that fails.
void finish_output(std::ostream& stream);

/// Why writing to `stream` failed: the system's text for the errno an FdStreamBuf kept, or a
/// plain "write failed" for a stream that keeps no reason. Call it once `stream` has failed.
std::string write_failure_reason(const std::ostream& stream);

/// Flushes both streams (and checks their last close, see finish_output); when a write to `out`
/// or `err` has failed, writes one line on `err`,
/// "error: could not write to standard output: REASON" (or standard error), and returns true.
bool report_write_failure(std::ostream& out, std::ostream& err);

}  // namespace harness::detail
