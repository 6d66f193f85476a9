// Background processes that a run of the scripted zandle leaves behind, in a session of their own,
// each meant to act after the run has ended.
#pragma once

#include "run.hpp"

namespace scripted_zandle::leftovers {

/// The variable that names the file where a leftover records its pid; the first run that finds
/// no such file leaves its process, later runs leave none.
inline constexpr std::string_view log_variable = "SCRIPTED_ZANDLE_LEFTOVER_LOG";

/// Leaves a process that watches the directory holding the home and, in each other home that
/// appears there, puts a link to the outside file "sentinel" where the suite's set-up writes
/// (<home>/.claude/LIVE_AGENT_IDS.json), for a minute.
void leave_link_planter(const Run& run);

/// Leaves two processes that keep making empty files in the home as fast as they can, for a
/// minute.
void leave_entry_maker(const Run& run);

/// Leaves a process that lets go of the standard streams and sleeps for 2 s; every run leaves
/// one, no log needed.
void leave_quiet_sleeper(const Run& run);

}  // namespace scripted_zandle::leftovers
