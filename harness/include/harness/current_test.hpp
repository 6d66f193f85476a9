// The name of the test that runs on the calling thread, for what a test makes that a user looks
// for by the test's name.
#pragma once

#include <string_view>

namespace harness {

/// The registered name of the test whose body runs on the calling thread; empty outside a test
/// body, and on a thread the body started itself.
std::string_view current_test_name() noexcept;

}  // namespace harness
