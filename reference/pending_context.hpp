// The text of an agent's pending context: one section per pending drop.
#pragma once

#include <span>
#include <string>

#include "drops.hpp"

namespace reference {

/// A drop that is waiting to be handed to the agent.
struct PendingDrop {
  DropKind kind;
  Drop drop;
};

/// One section per drop, in the given order: "## Pending <Kind> (written <RFC 3339 mtime>)", a
/// blank line, then the content byte for byte, ending in a line end (one is added when the
/// content lacks it). Sections are separated by a blank line. No drops give the empty text.
std::string render_pending_context(std::span<const PendingDrop> drops);

}  // namespace reference
