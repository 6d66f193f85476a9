// The re-run line of one test: this program, the CLI in force and the temp dir of this run.
#include "test_rerun.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cli_path.hpp"
#include "shell.hpp"

namespace suite {

namespace {

struct RunSetting {
  std::string program;
  std::optional<std::string> temp_dir;
};

// Read once, at the first failure; nothing in the suite changes either after its start.
const RunSetting& run_setting() {
  static const RunSetting setting = [] {
    RunSetting read;
    std::error_code error;
    read.program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no thread of the suite sets the environment.
    if (const char* temp_dir = std::getenv("TMPDIR"); temp_dir != nullptr && *temp_dir != '\0') {
      read.temp_dir = temp_dir;
    }
    return read;
  }();
  return setting;
}

}  // namespace

std::string rerun_test_command(std::string_view test_name) {
  const RunSetting& setting = run_setting();
  std::string line = "ZANDLE_EXECUTABLE=" + shell_word(cli_path()) + " ";
  if (setting.temp_dir) {
    line += "TMPDIR=" + shell_word(*setting.temp_dir) + " ";
  }
  line += shell_path(setting.program) + " --exact " + shell_word(test_name) + " --keep-homes";
  return line;
}

}  // namespace suite
