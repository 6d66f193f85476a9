// In-process harness runs on string streams, and output normalisation.
#include "support.hpp"

#include <stdlib.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <vector>

#include "harness/harness.hpp"
#include "main.hpp"

namespace harness_selftests {

namespace {

std::vector<const char*> command_line(const std::vector<const char*>& args) {
  std::vector<const char*> argv{"./file_drop_integration"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

Outcome run_harness(const std::vector<const char*>& args,
                    std::span<const harness::TestDescAndFn> tests) {
  // The variables that change a run are cleared, so that the caller's environment cannot; no
  // harness thread is alive between runs.
  unsetenv("RUST_TEST_THREADS");
  unsetenv("RUST_TEST_NOCAPTURE");
  const auto argv = command_line(args);
  std::ostringstream out;
  std::ostringstream err;
  const int code = harness::test_main(argv, tests, out, err);
  return Outcome{code, out.str(), err.str()};
}

Outcome run_harness(const std::vector<const char*>& args,
                    std::span<const harness::TestDescAndFn> tests,
                    const harness::detail::Environment& env) {
  const auto argv = command_line(args);
  std::ostringstream out;
  std::ostringstream err;
  const int code = harness::detail::run_main(argv, tests, out, err, env);
  return Outcome{code, out.str(), err.str()};
}

std::string normalise_time(const std::string& text) {
  static const std::regex finished("finished in [0-9]+\\.[0-9]{2}s");
  return std::regex_replace(text, finished, "finished in T");
}

std::string normalise_parallel(const std::string& text) {
  std::istringstream in(normalise_time(text));
  std::string result;
  std::vector<std::string> block;
  const auto flush = [&] {
    std::sort(block.begin(), block.end());
    for (const std::string& line : block) {
      result += line + '\n';
    }
    block.clear();
  };
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("test ") && line.find(" ... ") != std::string::npos) {
      block.push_back(line);
    } else {
      flush();
      result += line + '\n';
    }
  }
  flush();
  return result;
}

}  // namespace harness_selftests
