// Colour decision: libtest only colours through a terminal description, so TERM must be usable;
// NO_COLOR (no-color.org) turns the automatic choice off.
#include "helpers/color.hpp"

namespace harness::detail {

namespace {

bool term_has_colors(const Environment& env) {
  return env.term && !env.term->empty() && *env.term != "dumb";
}

}  // namespace

bool use_color(ColorConfig config, const Environment& env, bool nocapture) {
  switch (config) {
    case ColorConfig::never:
      return false;
    case ColorConfig::always:
      return term_has_colors(env);
    case ColorConfig::auto_color:
      return !nocapture && env.output_is_terminal && term_has_colors(env) &&
             (!env.no_color || env.no_color->empty());
  }
  return false;
}

}  // namespace harness::detail
