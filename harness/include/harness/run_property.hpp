// The facts about a run that a program states, which the formats and --help carry.
#pragma once

#include <string_view>

namespace harness {

/// A fact about the run that the program states, such as the path of the program under test.
/// Shown at the end of --help, as a <property> of the JUnit report and as a field of the JSON
/// suite-started event; the pretty and terse formats leave it out.
struct RunProperty {
  std::string_view name;
  std::string_view value;
  /// What the property means, for --help.
  std::string_view help;
};

}  // namespace harness
