// Running the harness in-process for the self-tests, and normalising what varies between runs.
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "harness/program_options.hpp"
#include "harness/run_hooks.hpp"
#include "harness/test.hpp"
#include "helpers/environment.hpp"

namespace harness_selftests {

/// What one in-process harness run gave.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

/// test_main with "./file_drop_integration" followed by `args`, on string streams.
Outcome run_harness(const std::vector<const char*>& args,
                    std::span<const harness::TestDescAndFn> tests,
                    std::span<const harness::RunProperty> properties = {});

/// The same with the environment given instead of read from the process.
Outcome run_harness(const std::vector<const char*>& args,
                    std::span<const harness::TestDescAndFn> tests,
                    const harness::detail::Environment& env);

/// The same with the program's own options, and an empty environment.
Outcome run_harness(const std::vector<const char*>& args,
                    std::span<const harness::TestDescAndFn> tests,
                    std::span<const harness::ProgramOption> options);

/// The same with the program's hooks, and an empty environment.
Outcome run_harness(const std::vector<const char*>& args,
                    std::span<const harness::TestDescAndFn> tests, const harness::RunHooks& hooks);

/// The message of the harness::TestFailure that `body` throws, or "no failure".
std::string failure_of(const std::function<void()>& body);

/// A GoogleTest name for a case from its words (a command line, say): letters and digits stay,
/// "=" becomes "_eq_", every other run of characters between words one "_"; "none" when no
/// letter or digit is left.
std::string param_name(std::initializer_list<std::string_view> words);
std::string param_name(const std::vector<const char*>& words);

/// Replaces the number (digits and dots) after each `marker`, with `unit` right after it, by "T".
std::string mask_numbers(const std::string& text, std::string_view marker, std::string_view unit);

/// Writes `text` to a new file and runs `command` through sh with the file's path after it, its
/// output dropped; the exit status as std::system gives it.
int status_of_tool_on(const std::string& command, const std::string& text);

/// Replaces each "finished in S.SSs" by "finished in T".
std::string normalise_time(const std::string& text);

/// normalise_time, then sorts each run of consecutive "test NAME ... RESULT" lines, whose
/// order in a parallel run depends on timing.
std::string normalise_parallel(const std::string& text);

}  // namespace harness_selftests
