// Validation of agent names, which become path components of inboxes, drops and context files.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace reference {

/// The longest agent name whose file names still fit in a path component: the drops
/// "<agent>-commune.md" and "<agent>-signoff.md" add the longest suffix.
inline constexpr std::size_t max_agent_name_length =
    NAME_MAX - std::string_view("-commune.md").size();

/// Empty when `name` is a usable agent name: non-empty, only ASCII letters, digits, '.', '_'
/// and '-', neither "." nor "..", and at most max_agent_name_length long. Otherwise the reason it
/// is not, for the user.
std::string agent_name_problem(std::string_view name);

}  // namespace reference
