// libtest's shuffled test order: the same seed gives the same order as libtest's.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "harness/test.hpp"
#include "helpers/concurrency.hpp"

namespace harness::detail {

/// Parses a seed as Rust parses a `u64`: an optional '+', then digits only; 0 is a seed.
std::variant<std::uint64_t, CountError> parse_seed(std::string_view text);

/// A seed for --shuffle: nanoseconds since the Unix epoch, cut to 64 bits.
std::uint64_t clock_seed();

/// Reorders `tests` as libtest does for `seed`: a Fisher-Yates pass whose random numbers are
/// SipHash-1-3 of (state, hash of the names), so that the order depends on the seed and on
/// which tests were selected.
void shuffle_tests(std::uint64_t seed, std::span<TestDescAndFn> tests);

}  // namespace harness::detail
