// The harness's entry points: parse, then list or run; the glue and nothing else.
#include "harness/harness.hpp"

#include <iostream>
#include <variant>

#include <unistd.h>

#include "cli.hpp"
#include "console.hpp"
#include "helpers/fd_stream.hpp"
#include "run_main.hpp"
#include "usage.hpp"

namespace harness {

namespace detail {

namespace {

// Turns a command line into one of four outcomes: a parse error, the usage text, a listing or a
// test run. Both test_main overloads end in run_main, which calls parse_and_run, then finishes
// both streams, and only then calls the finished hook. Parsed carries the exit status together
// with whether tests ran, because that hook depends on the second and not on the status.
struct Parsed {
  int status = 0;
  /// Whether the command line asked for a run of tests, and it was made.
  bool ran_tests = false;
};

Parsed parse_and_run(std::span<const char* const> args, std::span<const TestDescAndFn> tests,
                     std::ostream& out, std::ostream& err, const Environment& env,
                     std::span<const RunProperty> properties,
                     std::span<const ProgramOption> options, const RunHooks& hooks) {
  const ParseResult parsed = parse_opts(args, env, options);
  if (const auto* error = std::get_if<CliError>(&parsed)) {
    err << "error: " << error->message << '\n';
    return {error_exit_code};
  }
  if (std::holds_alternative<ShowHelp>(parsed)) {
    // With no words at all there is no program name to show, so "test" takes its place.
    out << usage_text(args.empty() ? "test" : args.front(), properties, options);
    return {0};
  }
  const TestOpts& opts = std::get<TestOpts>(parsed);
  if (opts.list) {
    return {list_tests_console(opts, tests, out)};
  }
  if (hooks.before_tests) {
    hooks.before_tests();
  }
  return {run_tests_console(opts, tests, env, out, err, properties, hooks), true};
}

}  // namespace

int run_main(std::span<const char* const> args, std::span<const TestDescAndFn> tests,
             std::ostream& out, std::ostream& err, const Environment& env,
             std::span<const RunProperty> properties, std::span<const ProgramOption> options,
             const RunHooks& hooks) {
  const Parsed parsed = parse_and_run(args, tests, out, err, env, properties, options, hooks);
  // A failed write overrides the status, so a run whose tests all passed still returns
  // error_exit_code when its results could not be written out.
  const int status = report_write_failure(out, err) ? error_exit_code : parsed.status;
  // A parse error, the usage text and a listing leave ran_tests false and so never reach this
  // hook.
  if (hooks.finished && parsed.ran_tests) {
    hooks.finished();
  }
  return status;
}

}  // namespace detail

int test_main(std::span<const char* const> args, std::span<const TestDescAndFn> tests,
              std::ostream& out, std::ostream& err, std::span<const RunProperty> properties,
              std::span<const ProgramOption> options, const RunHooks& hooks) {
  // The address comparison recognises only std::cout itself; with any other stream the output
  // counts as not being a terminal.
  return detail::run_main(args, tests, out, err, detail::read_environment(&out == &std::cout),
                          properties, options, hooks);
}

int test_main(int argc, const char* const* argv, std::span<const TestDescAndFn> tests,
              std::span<const RunProperty> properties, std::span<const ProgramOption> options,
              const RunHooks& hooks) {
  // A negative argc gives an empty span here; cast directly, it would become a huge size.
  const std::span<const char* const> args(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  // Streams of their own on the two descriptors, which keep why a write failed.
  detail::FdOStream out(STDOUT_FILENO);
  detail::FdOStream err(STDERR_FILENO);
  // Text the program left in these buffers goes out first, since the harness's own streams bypass
  // them and would otherwise overtake it.
  std::cout.flush();
  std::cerr.flush();
  return detail::run_main(args, tests, out, err, detail::read_environment(true), properties,
                          options, hooks);
}

}  // namespace harness
