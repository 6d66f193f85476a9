// The suite home (VRK_HOME) and the places of an agent's spool and context file below it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace reference {

/// The suite home from the values of VRK_HOME and HOME (null when unset): VRK_HOME when set and
/// not empty, else HOME/.vrk. Throws std::runtime_error when neither is usable.
std::filesystem::path resolve_vrk_home(const char* vrk_home, const char* home);

/// Same, from this process's environment.
std::filesystem::path vrk_home_from_environment();

/// The agent's inbox name, "<agent>-sollo".
std::string inbox_name(std::string_view agent);

/// <home>/zandlery/<agent>-sollo/spool.db
std::filesystem::path spool_path(const std::filesystem::path& home, std::string_view agent);

/// <home>/sollos/tracked/agents/<agent>/live_context.md
std::filesystem::path context_path(const std::filesystem::path& home, std::string_view agent);

}  // namespace reference
