// The markup of a file_drop event body, and the escaping it needs.
#pragma once

#include <string>
#include <string_view>

#include "drops.hpp"

namespace reference {

/// Where escaped text goes: element content, or an attribute value in double quotes.
enum class MarkupSlot { text, attribute };

/// Escapes `raw` for the slot. '&', '<', '>', '"' and '\'' become entities; other control
/// characters become numeric references (tab, line feed and carriage return only in attribute
/// values); invalid UTF-8 becomes U+FFFD, so the result is always valid UTF-8.
std::string escape_markup(std::string_view raw, MarkupSlot slot);

/// The body stored for a drop: one `event` element with type="file_drop", kind="<kind>", the
/// agent, the drop's path, write time (RFC 3339) and size as attributes, and the drop's content,
/// escaped, as its text.
std::string file_drop_event_body(std::string_view agent, DropKind kind, const Drop& drop);

}  // namespace reference
