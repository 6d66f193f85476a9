// Choice of the formatter for an output format.
#include "formatters/make_formatter.hpp"

#include "formatters/json.hpp"
#include "formatters/junit.hpp"
#include "formatters/pretty.hpp"
#include "formatters/terse.hpp"

namespace harness::detail {

// The pretty formatter keeps a reference to `out` and copies `config`, so the stream has to
// outlive the returned object.
std::unique_ptr<Formatter> make_formatter(OutputFormat format, std::ostream& out,
                                          const FormatterConfig& config) {
  switch (format) {
    case OutputFormat::terse:
      return std::make_unique<TerseFormatter>(out, config);
    case OutputFormat::json:
      return std::make_unique<JsonFormatter>(out, config);
    case OutputFormat::junit:
      return std::make_unique<JunitFormatter>(out, config);
    // Leaves the switch for the return below it, which also catches a value outside the
    // enumerators, so every path returns a formatter.
    case OutputFormat::pretty:
      break;
  }
  return std::make_unique<PrettyFormatter>(out, config);
}

}  // namespace harness::detail
