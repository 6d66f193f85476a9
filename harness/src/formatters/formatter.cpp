// Choice of the formatter for an output format.
#include "formatters/formatter.hpp"

#include "formatters/pretty.hpp"
#include "formatters/terse.hpp"

namespace harness::detail {

// Builds the formatter and passes its ownership to the caller: terse output has its own class, and
// the other values leave the switch for the pretty one, so the result is never null.
std::unique_ptr<Formatter> make_formatter(OutputFormat format, std::ostream& out,
                                          const FormatterConfig& config) {
  switch (format) {
    case OutputFormat::terse:
      return std::make_unique<TerseFormatter>(out, config);
    case OutputFormat::pretty:
    case OutputFormat::json:
    case OutputFormat::junit:
      break;
  }
  return std::make_unique<PrettyFormatter>(out, config);
}

}  // namespace harness::detail
