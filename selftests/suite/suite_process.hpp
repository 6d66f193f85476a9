// Whole runs of the suite built against the scripted zandle, and reading their JSON and JUnit
// reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace suite_selftests {

struct SuiteRun {
  std::optional<std::int32_t> exit_code;
  std::string out;
  std::string err;
};

/// Runs the scripted suite with `args` and the variables `env` added, in mode "correct" unless
/// `env` sets SCRIPTED_ZANDLE_MODE, and without ZANDLE_EXECUTABLE unless `env` sets it.
SuiteRun run_scripted_suite(
    std::initializer_list<std::pair<std::string_view, std::string_view>> env,
    std::initializer_list<std::string_view> args);

/// The same in `mode`, sent `signal_name` (as kill(1) names it) after `after_seconds`; `args`
/// are the suite's.
SuiteRun run_scripted_suite_interrupted(std::string_view signal_name, int after_seconds,
                                        std::string_view mode,
                                        std::initializer_list<std::string_view> args = {"--format",
                                                                                        "junit"});

/// Runs `script` with bash, the scripted suite's path as "$0", in `mode`, with TMPDIR set to
/// `temp_dir`; for runs whose output goes somewhere a shell arranges.
SuiteRun run_scripted_suite_in_shell(std::string_view script, std::string_view mode,
                                     const std::filesystem::path& temp_dir);

/// Runs python3 with the program `script` on `text`, written to a new file in `dir` whose path is
/// the script's sys.argv[1]; for reading the JSON reports with a real JSON parser.
SuiteRun read_with_python(const std::filesystem::path& dir, std::string_view script,
                          std::string_view text);

/// An XML document written to a file of its own, read with xmllint.
class XmlDocument {
 public:
  /// Writes `text` to a new file in `dir`.
  XmlDocument(const std::filesystem::path& dir, std::string_view text);
  /// xmllint's complaints against the JUnit schema of the self-tests; empty when it is valid.
  std::string schema_errors() const;
  /// The XPath expression's value as a string (use string() or count() for one value).
  std::string xpath(std::string_view expression) const;

 private:
  std::filesystem::path file_;
};

}  // namespace suite_selftests
