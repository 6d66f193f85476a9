// The shuffle: the hash of the names as Rust hashes its list of test names, then its RNG.
#include "helpers/shuffle.hpp"

#include <chrono>
#include <utility>

#include "helpers/sip_hash.hpp"

namespace harness::detail {

namespace {

static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "seeds are parsed as counts");

// libtest hashes a Vec of test names: its length, then per name the enum discriminant of an
// aligned name (2), the text followed by 0xff, and the discriminant of its padding (none, 0).
std::uint64_t names_hash(std::span<const TestDescAndFn> tests) {
  constexpr std::uint64_t aligned_name = 2;
  constexpr std::uint64_t no_padding = 0;
  SipHasher13 hasher;
  hasher.write_u64(tests.size());
  for (const TestDescAndFn& test : tests) {
    hasher.write_u64(aligned_name);
    hasher.write(test.desc.name);
    hasher.write_u8(0xff);
    hasher.write_u64(no_padding);
  }
  return hasher.finish();
}

/// Each number is the hash of the pair (previous number, names hash).
class Rng {
 public:
  Rng(std::uint64_t seed, std::uint64_t extra) : state_(seed), extra_(extra) {}

  std::uint64_t below(std::uint64_t bound) {
    SipHasher13 hasher;
    hasher.write_u64(state_);
    hasher.write_u64(extra_);
    state_ = hasher.finish();
    return state_ % bound;
  }

 private:
  std::uint64_t state_;
  std::uint64_t extra_;
};

}  // namespace

std::variant<std::uint64_t, CountError> parse_seed(std::string_view text) {
  const auto count = parse_count(text);
  if (const auto* error = std::get_if<CountError>(&count)) {
    if (error->zero) {
      return std::uint64_t{0};
    }
    return *error;
  }
  return std::uint64_t{std::get<std::size_t>(count)};
}

std::uint64_t clock_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

void shuffle_tests(std::uint64_t seed, std::span<TestDescAndFn> tests) {
  Rng rng(seed, names_hash(tests));
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const std::size_t pick = i + static_cast<std::size_t>(rng.below(tests.size() - i));
    std::swap(tests[i], tests[pick]);
  }
}

}  // namespace harness::detail
