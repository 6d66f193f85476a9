// The suite home and the places of an agent's files below it.
#include "vrk_home.hpp"

#include <cstdlib>
#include <stdexcept>

namespace reference {

// Works out the suite home from two environment values and joins fixed directory names and an
// agent's name onto it. These functions only build paths; they neither check nor create anything
// on disk.
std::filesystem::path resolve_vrk_home(const char* vrk_home, const char* home) {
  if (vrk_home != nullptr && *vrk_home != '\0') {
    return vrk_home;
  }
  // An empty HOME counts as unset, since joining it would give ".vrk" relative to the current
  // directory.
  if (home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".vrk";
  }
  throw std::runtime_error("neither VRK_HOME nor HOME is set; set VRK_HOME to the suite home");
}

std::filesystem::path vrk_home_from_environment() {
  return resolve_vrk_home(std::getenv("VRK_HOME"), std::getenv("HOME"));
}

std::string inbox_name(std::string_view agent) {
  return std::string(agent) + "-sollo";
}

std::filesystem::path spool_path(const std::filesystem::path& home, std::string_view agent) {
  return home / "zandlery" / inbox_name(agent) / "spool.db";
}

std::filesystem::path context_path(const std::filesystem::path& home, std::string_view agent) {
  return home / "sollos" / "tracked" / "agents" / std::string(agent) / "live_context.md";
}

}  // namespace reference
