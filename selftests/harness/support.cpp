// In-process harness runs on string streams, and output normalisation.
#include "support.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "harness/check.hpp"
#include "harness/harness.hpp"
#include "run_main.hpp"

namespace harness_selftests {

namespace {

std::vector<const char*> command_line(const std::vector<const char*>& args) {
  std::vector<const char*> argv{"./file_drop_integration"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Outcome run_in_empty_environment(const std::vector<const char*>& args,
                                 std::span<const harness::TestDescAndFn> tests,
                                 std::span<const harness::ProgramOption> options,
                                 const harness::RunHooks& hooks) {
  const auto argv = command_line(args);
  std::ostringstream out;
  std::ostringstream err;
  const int code = harness::detail::run_main(argv, tests, out, err, {}, {}, options, hooks);
  return Outcome{code, out.str(), err.str()};
}

}  // namespace

std::string failure_of(const std::function<void()>& body) {
  try {
    // An exception of another type is not caught here and passes through to the caller.
    body();
  } catch (const harness::TestFailure& failure) {
    return failure.message();
  }
  return "no failure";
}

Outcome run_harness(const std::vector<const char*>& args,
                    std::span<const harness::TestDescAndFn> tests,
                    std::span<const harness::RunProperty> properties) {
  // The variables that change a run are cleared, so that the caller's environment cannot; no
  // harness thread is alive between runs.
  unsetenv("RUST_TEST_THREADS");
  // The variables are not put back afterwards, so they stay cleared for the rest of the process.
  unsetenv("RUST_TEST_NOCAPTURE");
  unsetenv("RUST_TEST_SHUFFLE");
  unsetenv("RUST_TEST_SHUFFLE_SEED");
  unsetenv("RUST_TEST_TIME_INTEGRATION");
  unsetenv("NO_COLOR");
  const auto argv = command_line(args);
  std::ostringstream out;
  std::ostringstream err;
  const int code = harness::test_main(argv, tests, out, err, properties);
  return Outcome{code, out.str(), err.str()};
}

Outcome run_harness(const std::vector<const char*>& args,
                    std::span<const harness::TestDescAndFn> tests,
                    const harness::detail::Environment& env) {
  const auto argv = command_line(args);
  std::ostringstream out;
  std::ostringstream err;
  // The environment is an argument here, so the process's own variables are left as they are.
  const int code = harness::detail::run_main(argv, tests, out, err, env);
  return Outcome{code, out.str(), err.str()};
}

Outcome run_harness(const std::vector<const char*>& args,
                    std::span<const harness::TestDescAndFn> tests,
                    std::span<const harness::ProgramOption> options) {
  return run_in_empty_environment(args, tests, options, {});
}

Outcome run_harness(const std::vector<const char*>& args,
                    std::span<const harness::TestDescAndFn> tests, const harness::RunHooks& hooks) {
  return run_in_empty_environment(args, tests, {}, hooks);
}

namespace {

// For example, the words "--stress-count" and "2" give "stress_count_2", and "--color=never" gives
// "color_eq_never".
std::string name_from(std::span<const std::string_view> words) {
  std::string name;
  bool gap = false;
  for (const std::string_view word : words) {
    for (const char c : word) {
      if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
        // A gap is remembered and written only when the next letter or digit arrives, so dashes at
        // the start or end of the words leave no underscore and a run of them leaves one.
        if (gap && !name.empty()) {
          name += '_';
        }
        name += c;
        gap = false;
      } else if (c == '=') {
        // The "=" brings its own underscore, so a gap waiting before it is not written as a second
        // one.
        name += name.empty() ? "eq" : "_eq";
        gap = true;
      } else {
        gap = true;
      }
    }
    // The end of a word separates like a dash, so "a", "b" and "ab" get different names.
    gap = true;
  }
  return name.empty() ? "none" : name;
}

}  // namespace

std::string param_name(std::initializer_list<std::string_view> words) {
  return name_from(words);
}

std::string param_name(const std::vector<const char*>& words) {
  const std::vector<std::string_view> views(words.begin(), words.end());
  return name_from(views);
}

// With the marker "finished in " and the unit "s", "finished in 0.05s" becomes "finished in T";
// the text around it is copied as it stands.
std::string mask_numbers(const std::string& text, std::string_view marker, std::string_view unit) {
  std::string result;
  std::size_t from = 0;
  // The marker must not be empty: when no number follows it, the search moves on by the marker's
  // length alone.
  for (std::size_t at; (at = text.find(marker, from)) != std::string::npos;) {
    std::size_t end = at + marker.size();
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) != 0 || text[end] == '.')) {
      ++end;
    }
    const std::size_t number = at + marker.size();
    if (end == number) {
      // No number here, as in a text that is already masked.
      result.append(text, from, number - from);
      from = number;
      continue;
    }
    // The unit is dropped only when it touches the number; otherwise it stays in the text after
    // the T.
    if (text.compare(end, unit.size(), unit) == 0) {
      end += unit.size();
    }
    result.append(text, from, at - from).append(marker).append("T");
    from = end;
  }
  return result.append(text, from);
}

std::string normalise_time(const std::string& text) {
  return mask_numbers(text, "finished in ", "s");
}

int status_of_tool_on(const std::string& command, const std::string& text) {
  std::string path = testing::TempDir() + "tool_input_XXXXXX";
  // mkstemp creates the file and writes its real name over the six X's in place, so path must be a
  // modifiable string that ends in them.
  const int fd = ::mkstemp(path.data());
  EXPECT_GE(fd, 0);
  ::close(fd);
  // The temporary stream is flushed and closed at the end of this statement, before the command
  // reads the file.
  std::ofstream(path, std::ios::binary) << text;
  // The path is quoted for the shell, but the command is not, so it can carry arguments of its
  // own.
  const int status = std::system((command + " '" + path + "' >/dev/null 2>&1").c_str());
  std::remove(path.c_str());
  return status;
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
    // The second condition keeps out the "test result:" line, which also starts with "test " but
    // must stay below the sorted block.
    if (line.starts_with("test ") && line.find(" ... ") != std::string::npos) {
      block.push_back(line);
    } else {
      flush();
      result += line + '\n';
    }
  }
  // The text may end inside a block, with no other line after it to write it out.
  flush();
  return result;
}

}  // namespace harness_selftests
