// How long a test runs before it is told as running long: the scheduler waits for it and the
// formats name it.
#pragma once

#include <chrono>

namespace harness::detail {

/// How long a test runs before the long-running notice.
inline constexpr std::chrono::seconds long_test_warning{60};

}  // namespace harness::detail
