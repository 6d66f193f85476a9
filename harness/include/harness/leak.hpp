// Marking the running test as leaky: it passed or failed on its own terms, but left a process
// behind.
#pragma once

#include <string>

namespace harness {

/// Marks the test running on this thread as leaky, saying why in `text`. The verdict stays as the
/// test makes it; when the test ends the harness prints "LEAK <test name>: <text>" on standard
/// error and gives the test's JSON event `"leaky": true`.
void mark_leaky(std::string text);

}  // namespace harness
