// SipHash-1-3: one compression round per 8-byte word, three finalisation rounds.
#include "helpers/sip_hash.hpp"

#include <bit>

namespace harness::detail {

namespace {

// A working copy of the four state words: write_u8 stores the result back in the hasher, while
// finish discards it.
struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  // The word enters v3 before the round and v0 after it; both the order and the operands determine
  // the hash.
  void compress(std::uint64_t word) noexcept {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

}  // namespace

void SipHasher13::write(std::string_view bytes) noexcept {
  for (const char c : bytes) {
    write_u8(static_cast<std::uint8_t>(c));
  }
}

void SipHasher13::write_u8(std::uint8_t byte) noexcept {
  // The first byte lands lowest: with two bytes held, the next is shifted by 16 bits. The count
  // stays below 8 between calls, so the shift is at most 56.
  tail_ |= std::uint64_t{byte} << (8 * tail_bytes_);
  ++length_;
  if (++tail_bytes_ == 8) {
    State state{v0_, v1_, v2_, v3_};
    state.compress(tail_);
    v0_ = state.v0;
    v1_ = state.v1;
    v2_ = state.v2;
    v3_ = state.v3;
    tail_ = 0;
    tail_bytes_ = 0;
  }
}

void SipHasher13::write_u64(std::uint64_t value) noexcept {
  for (unsigned i = 0; i < 8; ++i) {
    write_u8(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

std::uint64_t SipHasher13::finish() const noexcept {
  State state{v0_, v1_, v2_, v3_};
  // At most seven tail bytes remain, which leaves the top byte free for the length modulo 256.
  const std::uint64_t last = ((length_ & 0xff) << 56) | tail_;
  state.compress(last);
  state.v2 ^= 0xff;
  state.round();
  state.round();
  state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace harness::detail
