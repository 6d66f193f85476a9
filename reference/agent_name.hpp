// Validation of agent names, which become path components of inboxes, drops and context files.
#pragma once

#include <string>
#include <string_view>

namespace reference {

/// Empty when `name` is a usable agent name: non-empty, only ASCII letters, digits, '.', '_'
/// and '-', and neither "." nor "..". Otherwise the reason it is not, for the user.
std::string agent_name_problem(std::string_view name);

}  // namespace reference
