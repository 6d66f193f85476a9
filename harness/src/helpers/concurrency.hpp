// How many tests run at once: the flag, else RUST_TEST_THREADS, else the machine's parallelism.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace harness::detail {

/// Why a thread count is not a positive integer, in the words of Rust's integer parser
/// ("invalid digit found in string"), or "0" for a zero.
struct CountError {
  std::string reason;
  bool zero = false;
};

/// Parses a decimal count > 0 as Rust parses a `usize`: an optional '+', then digits only.
std::variant<std::size_t, CountError> parse_count(std::string_view text);

/// The thread count to run with: `flag` when set, else the value of RUST_TEST_THREADS
/// (`variable`), else std::thread::hardware_concurrency() (1 when unknown). Returns the error
/// text for an invalid variable.
std::variant<std::size_t, std::string> get_concurrency(std::optional<std::size_t> flag,
                                                       const std::optional<std::string>& variable);

}  // namespace harness::detail
