// Turning a failed system call's errno into an exception with a message of our own.
#pragma once

#include <fmt/format.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace reference {

/// Throws std::system_error for the current errno, with the formatted text as its context.
/// errno is read before the text is formatted, which may allocate and change it.
template <typename... Args>
[[noreturn]] void throw_errno(fmt::format_string<Args...> what, Args&&... args) {
  const int error = errno;
  throw std::system_error(error, std::generic_category(),
                          fmt::format(what, std::forward<Args>(args)...));
}

}  // namespace reference
