// Validation of agent names.
#include "agent_name.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace reference {

namespace {

// Checks an agent name and words the first rule it breaks. The name is judged as a whole before
// its characters go through allowed, which compares ASCII ranges directly and so does not depend
// on the locale.
bool allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

std::string agent_name_problem(std::string_view name) {
  if (name.empty()) {
    return "the agent name is empty";
  }
  // Both consist of allowed characters, so the character check below would accept them.
  if (name == "." || name == "..") {
    return fmt::format("the agent name {:?} is not a usable path component", name);
  }
  if (name.size() > max_agent_name_length) {
    return fmt::format(
        "the agent name is {} characters long; at most {} fit in the names of its files",
        name.size(), max_agent_name_length);
  }
  if (!std::all_of(name.begin(), name.end(), allowed)) {
    return fmt::format(
        "the agent name {:?} may hold only letters, digits, '.', '_' and '-' (it names files)",
        name);
  }
  return {};
}

}  // namespace reference
