// Debug renderings: Some(N)/None, quoted text, lists of quoted text.
#include "harness/debug.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace harness {

std::string debug(const std::optional<std::int32_t>& code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

std::string debug(std::string_view text) {
  return fmt::format("{:?}", text);
}

std::string debug(const std::vector<std::string>& items) {
  return fmt::format("{}", items);
}

}  // namespace harness
