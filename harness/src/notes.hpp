// The notes of the test running on the calling thread, as the executor collects them.
#pragma once

#include <string>
#include <vector>

namespace harness::detail {

/// Drops every note the calling thread holds.
void clear_notes();

/// Hands over the calling thread's notes in the order added and leaves none behind.
std::vector<std::string> take_notes();

}  // namespace harness::detail
