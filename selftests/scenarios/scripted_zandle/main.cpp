// A scripted stand-in for zandle: acts correctly or acts out the faults that SCRIPTED_ZANDLE_MODE
// names.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "correct.hpp"
#include "modes.hpp"
#include "plan.hpp"
#include "run.hpp"

namespace {

// Appends "started <pid>" per start to $SCRIPTED_ZANDLE_LOG, so that tests can count the CLI's
// starts and check that none of them outlives the suite.
void log_start() {
  const char* log = std::getenv("SCRIPTED_ZANDLE_LOG");
  if (log != nullptr && *log != '\0') {
    std::ofstream(log, std::ios::app) << "started " << ::getpid() << "\n";
  }
}

// With SCRIPTED_ZANDLE_RECORD set, writes the invocation to that file and does nothing else:
// each argument, then the working directory and the four variables the suite sets, as
// "NAME=VALUE" ("NAME" alone when unset), each ended by a NUL byte. A shell line that claims to
// make the suite's run is checked against it.
bool record_invocation(int argc, char** argv) {
  const char* record = std::getenv("SCRIPTED_ZANDLE_RECORD");
  if (record == nullptr || *record == '\0') {
    return false;
  }
  std::ofstream out(record, std::ios::binary | std::ios::trunc);
  for (int i = 1; i < argc; ++i) {
    out << argv[i] << '\0';
  }
  std::error_code error;
  out << "cwd=" << std::filesystem::current_path(error).string() << '\0';
  for (const char* name : {"HOME", "USERPROFILE", "VRK_HOME", "VRK_TRAMPOLINE_GUARD"}) {
    const char* value = std::getenv(name);
    out << name << (value != nullptr ? std::string("=") + value : std::string()) << '\0';
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (record_invocation(argc, argv)) {
    return 0;
  }
  log_start();
  const char* requested = std::getenv("SCRIPTED_ZANDLE_MODE");
  const std::string_view mode_names = requested == nullptr ? "correct" : requested;
  const std::optional<scripted_zandle::Run> run = scripted_zandle::read_run(argc, argv);
  if (!run) {
    scripted_zandle::print_err("scripted zandle: unknown command line\n");
    return 2;
  }
  // Every mode is checked against the suite's invocation, so that each case also proves it.
  if (const std::string problems = scripted_zandle::invocation_problems(*run); !problems.empty()) {
    scripted_zandle::print_err(problems);
    return 3;
  }
  try {
    scripted_zandle::Plan plan = scripted_zandle::correct_plan(*run);
    for (std::string_view rest = mode_names; !rest.empty();) {
      const std::size_t plus = rest.find('+');
      const std::string_view name = rest.substr(0, plus);
      rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
      const scripted_zandle::Mode* mode = scripted_zandle::find_mode(name);
      if (mode == nullptr) {
        scripted_zandle::print_err(fmt::format("scripted zandle: unknown mode {:?}\n", name));
        return 2;
      }
      mode->apply(*run, plan);
    }
    return scripted_zandle::carry_out(*run, plan);
  } catch (const std::exception& error) {
    scripted_zandle::print_err(fmt::format("scripted zandle: {}\n", error.what()));
    return 4;
  }
}
