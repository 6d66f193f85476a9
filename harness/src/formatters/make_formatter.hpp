// Choice of the formatter for an output format.
#pragma once

#include <iosfwd>
#include <memory>

#include "formatters/formatter.hpp"
#include "options.hpp"

namespace harness::detail {

/// The formatter for `format`, writing to `out` only.
std::unique_ptr<Formatter> make_formatter(OutputFormat format, std::ostream& out,
                                          const FormatterConfig& config);

}  // namespace harness::detail
