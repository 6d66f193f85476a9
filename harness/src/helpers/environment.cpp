// Reads the harness's environment variables and whether standard output is a terminal.
#include "helpers/environment.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace harness::detail {

namespace {

std::optional<std::string> get_variable(const char* name) {
  // Read once, on the main thread, before any test thread exists.
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

}  // namespace

Environment read_environment(bool output_is_stdout) {
  Environment env;
  env.test_threads = get_variable("RUST_TEST_THREADS");
  env.nocapture = get_variable("RUST_TEST_NOCAPTURE");
  env.shuffle = get_variable("RUST_TEST_SHUFFLE");
  env.shuffle_seed = get_variable("RUST_TEST_SHUFFLE_SEED");
  env.time_integration = get_variable("RUST_TEST_TIME_INTEGRATION");
  env.retries = get_variable("FDI_RETRIES");
  env.junit_suite_name = get_variable("FDI_JUNIT_SUITE_NAME");
  if (env.junit_suite_name && env.junit_suite_name->empty()) {
    env.junit_suite_name.reset();
  }
  env.no_color = get_variable("NO_COLOR");
  env.term = get_variable("TERM");
  env.output_is_terminal = output_is_stdout && isatty(STDOUT_FILENO) == 1;
  winsize size{};
  if (env.output_is_terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
    env.terminal_columns = size.ws_col;
  }
  return env;
}

}  // namespace harness::detail
