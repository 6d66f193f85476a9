// Running the scripted suite, python3 and xmllint.
#include "suite_process.hpp"

#include <chrono>
#include <fstream>

#include "runner/invocation.hpp"

namespace suite_selftests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs outside programs for the self-tests and returns their exit code and captured output. Each
// run function builds a runner::Invocation with its arguments, environment and time limit, and
// result_of moves what was captured into a SuiteRun. Report readers first write the text to a file
// in the caller's directory, which must last as long as the reading does. An XmlDocument starts
// xmllint afresh on that file for each query.
SuiteRun result_of(const runner::Invocation& invocation) {
  runner::CapturedRun run = invocation.run();
  return {run.exit_code, std::move(run.out), std::move(run.err)};
}

}  // namespace

SuiteRun run_scripted_suite(
    std::initializer_list<std::pair<std::string_view, std::string_view>> env,
    std::initializer_list<std::string_view> args) {
  runner::Invocation suite{fs::path(SCRIPTED_SUITE)};
  suite.env("SCRIPTED_ZANDLE_MODE", "correct").env("ZANDLE_EXECUTABLE", "");
  // The caller's pairs come after the defaults, so {"SCRIPTED_ZANDLE_MODE", "exit-1"} takes the
  // place of "correct".
  for (const auto& [key, value] : env) {
    suite.env(key, value);
  }
  suite.args(args).time_limit(120s);
  return result_of(suite);
}

SuiteRun run_scripted_suite_interrupted(std::string_view signal_name, int after_seconds,
                                        std::string_view mode,
                                        std::initializer_list<std::string_view> args) {
  runner::Invocation suite{fs::path("/usr/bin/timeout")};
  // With --preserve-status, timeout exits with the suite's own status instead of 124, so a test
  // can expect 130 after INT. The suite's arguments must follow its path, or timeout would read
  // "--format" as an option of its own.
  suite
      .args({"--preserve-status", "-s", signal_name, std::to_string(after_seconds), SCRIPTED_SUITE})
      .args(args)
      .env("SCRIPTED_ZANDLE_MODE", mode)
      .env("ZANDLE_EXECUTABLE", "")
      .time_limit(60s);
  return result_of(suite);
}

SuiteRun run_scripted_suite_in_shell(std::string_view script, std::string_view mode,
                                     const fs::path& temp_dir) {
  runner::Invocation shell{fs::path("/bin/bash")};
  shell.args({"-c", script, SCRIPTED_SUITE})
      .env("SCRIPTED_ZANDLE_MODE", mode)
      .env("ZANDLE_EXECUTABLE", "")
      .env("TMPDIR", temp_dir.string())
      .time_limit(60s);
  return result_of(shell);
}

SuiteRun read_with_python(const fs::path& dir, std::string_view script, std::string_view text) {
  const fs::path file = dir / "report.json";
  // The unnamed stream closes at the end of this statement, so the text is on disk before python
  // opens it.
  std::ofstream(file, std::ios::binary) << text;
  runner::Invocation python{fs::path("/usr/bin/python3")};
  python.args({"-c", script, file.string()}).time_limit(30s);
  return result_of(python);
}

XmlDocument::XmlDocument(const fs::path& dir, std::string_view text) : file_(dir / "report.xml") {
  std::ofstream(file_, std::ios::binary) << text;
}

std::string XmlDocument::schema_errors() const {
  runner::Invocation xmllint{fs::path(XMLLINT)};
  xmllint.args({"--noout", "--schema", JUNIT_SCHEMA, file_.string()}).time_limit(30s);
  const runner::CapturedRun run = xmllint.run();
  // xmllint also reports success in words, so its output counts only when the exit code is not 0.
  return run.exit_code == 0 ? std::string() : run.err + run.out;
}

std::string XmlDocument::xpath(std::string_view expression) const {
  runner::Invocation xmllint{fs::path(XMLLINT)};
  xmllint.args({"--xpath", expression, file_.string()}).time_limit(30s);
  const runner::CapturedRun run = xmllint.run();
  // The failure comes back as text, so a test comparing values fails with xmllint's reason in
  // view.
  if (run.exit_code != 0) {
    return "xmllint failed: " + run.err;
  }
  std::string value = run.out;
  // Drops the one newline xmllint prints after a value: "20\n" becomes "20".
  if (value.ends_with('\n')) {
    value.pop_back();
  }
  return value;
}

}  // namespace suite_selftests
