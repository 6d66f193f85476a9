// RunError from an OS error number, with the error text and number in the message.
#pragma once

#include <string>
#include <string_view>

namespace runner::detail {

/// "<context>: <error text> (os error <n>)".
std::string os_error_message(std::string_view context, int error);

/// Throws RunError with os_error_message(context, error) and `error` as its OS error.
[[noreturn]] void throw_os_error(std::string_view context, int error);

}  // namespace runner::detail
