// The interrupt clean-up as what tracks the runs of a program: the runs it starts end with it.
#pragma once

#include "runner/child_tracker.hpp"

namespace suite {

/// Tracks each run's supervisor in the interrupt clean-up's registry, so that a stop signal, the
/// end of a run that stops early and the clean-up at the end kill the runs under way and what
/// they leave; a killed supervisor's leftovers are killed through the registry, which knows every
/// process of the program's own that must be spared.
runner::ChildTracker& interrupt_tracker() noexcept;

}  // namespace suite
