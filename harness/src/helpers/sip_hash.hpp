// SipHash-1-3 with zero keys, fed byte by byte: the hash Rust's DefaultHasher computes.
#pragma once

#include <cstdint>
#include <string_view>

namespace harness::detail {

/// A streaming SipHash-1-3 over the bytes written to it, keys (0, 0).
class SipHasher13 {
 public:
  void write(std::string_view bytes) noexcept;
  void write_u8(std::uint8_t byte) noexcept;
  /// Adds the eight bytes of `value`, least significant first, as Rust hashes a u64 (and a
  /// usize or isize) on a 64-bit little-endian machine.
  void write_u64(std::uint64_t value) noexcept;
  /// The hash of everything written so far.
  [[nodiscard]] std::uint64_t finish() const noexcept;

 private:
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;  // bytes not yet compressed, first byte lowest
  unsigned tail_bytes_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace harness::detail
