// A step of the program's own that the harness takes once it is about to run tests.
#pragma once

#include <functional>

namespace harness {

/// Registers `step`, which test_main calls on its own thread once the command line was parsed
/// and right before the first test starts: only in a run that runs tests, never for --list,
/// --help or a command-line error. It replaces a step registered before; an empty function
/// removes it. An exception from `step` ends test_main with it.
void before_running_tests(std::function<void()> step);

}  // namespace harness
