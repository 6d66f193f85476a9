// The text of an agent's pending context.
#include "pending_context.hpp"

#include <fmt/format.h>

#include "timestamp.hpp"

namespace reference {

// Joins the pending drops into one text, appending a heading and the content of each in turn.
std::string render_pending_context(std::span<const PendingDrop> drops) {
  std::string text;
  for (const PendingDrop& pending : drops) {
    // Each section starts with a heading, so text is empty only before the first one, even when
    // drops have no content.
    if (!text.empty()) {
      text += '\n';
    }
    text += fmt::format("## Pending {} (written {})\n\n", kind_title(pending.kind),
                        rfc3339_utc(pending.drop.mtime));
    text += pending.drop.content;
    if (!pending.drop.content.empty() && pending.drop.content.back() != '\n') {
      text += '\n';
    }
  }
  return text;
}

}  // namespace reference
