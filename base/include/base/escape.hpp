// Escaping of text for JSON and XML documents; the only place that escapes.
#pragma once

#include <string>
#include <string_view>

namespace base {

/// The contents of a JSON string: '"' and '\' escaped, \b \f \n \r \t by name, other control
/// characters and DEL as \u00XX. Valid UTF-8 passes unchanged; each invalid sequence becomes
/// U+FFFD, here and in escape_xml.
std::string escape_json(std::string_view text);

/// Text safe in XML content and in double-quoted attributes: & < > " ' as entities, tab, line
/// feed and carriage return as character references (so attributes keep them), and every other
/// character that XML 1.0 cannot carry (the other control characters, U+FFFE and U+FFFF) as
/// U+FFFD.
std::string escape_xml(std::string_view text);

}  // namespace base
