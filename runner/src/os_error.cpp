// RunError from an OS error number, with the error text and number in the message.
#include "os_error.hpp"

#include <fmt/format.h>

#include <system_error>

#include "runner/invocation.hpp"

namespace runner::detail {

std::string os_error_message(std::string_view context, int error) {
  // The category's message is thread safe, unlike strerror.
  return fmt::format("{}: {} (os error {})", context, std::generic_category().message(error),
                     error);
}

void throw_os_error(std::string_view context, int error) {
  throw RunError(os_error_message(context, error), error);
}

}  // namespace runner::detail
