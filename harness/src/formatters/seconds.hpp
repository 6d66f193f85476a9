// Execution times as libtest writes them: Rust's seconds as f64, shown in its float forms.
#pragma once

#include <chrono>
#include <string>

namespace harness::detail {

/// Whole seconds plus the nanoseconds over them, each as a double, as Rust's
/// Duration::as_secs_f64 computes it.
double seconds_of(std::chrono::nanoseconds duration);

/// `value` as Rust's `{}` writes an f64: the shortest digits that read back the same, never
/// with an exponent ("15", "0.2", "0.000012").
std::string rust_float(double value);

/// "S.SSSs", as libtest's time of a test.
std::string test_time(std::chrono::nanoseconds duration);

}  // namespace harness::detail
