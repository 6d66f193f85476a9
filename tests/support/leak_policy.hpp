// What the suite makes of a process that a CLI run leaves behind: the suite's --leak-timeout and
// --leak-fail options, and the choice they made, which each CLI run reads.
#pragma once

#include <chrono>

#include "harness/program_options.hpp"

namespace suite {

/// How long after the CLI exited a process it left may still hold its output or run before it is
/// killed and the test is marked leaky: 100 ms unless --leak-timeout says otherwise.
std::chrono::milliseconds leak_timeout() noexcept;

/// Whether a leak fails the test (--leak-fail); otherwise the verdict stands.
bool leak_fails() noexcept;

/// `--leak-timeout D` and `--leak-fail`, for test_main.
harness::ProgramOption leak_timeout_option();
harness::ProgramOption leak_fail_option();

}  // namespace suite
