// Whether the process an owner record names still runs.
#pragma once

#include "cleanup/owner.hpp"

namespace cleanup::detail {

enum class OwnerState { running, gone, unknown };

/// Running when a process with the owner's id started at the owner's start time; gone when no
/// process has that id, the one that has it started at another time, or it is a zombie; unknown
/// when /proc cannot tell.
OwnerState owner_state(const Owner& owner);

}  // namespace cleanup::detail
