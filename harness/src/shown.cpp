// Values as failure messages show them.
#include "harness/shown.hpp"

namespace harness {

std::string shown(std::string_view text) {
  ShownText shown_text;
  shown_text.append(text);
  return shown_text.str();
}

}  // namespace harness
