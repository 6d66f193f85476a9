// Handing a test's leak marks from its thread to its result.
#pragma once

#include <string>
#include <vector>

namespace harness::detail {

/// The texts that mark_leaky recorded on this thread since the last call, in order; clears them.
std::vector<std::string> take_leak_marks() noexcept;

}  // namespace harness::detail
