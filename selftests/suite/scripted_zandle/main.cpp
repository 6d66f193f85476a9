// A scripted stand-in for zandle: acts correctly or acts out one fault, as SCRIPTED_ZANDLE_MODE
// says.
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string_view>

#include <fmt/format.h>

#include "modes.hpp"
#include "run.hpp"

namespace {

// Appends one line per start to $SCRIPTED_ZANDLE_LOG, so that tests can count the CLI's starts.
void log_start() {
  const char* log = std::getenv("SCRIPTED_ZANDLE_LOG");
  if (log != nullptr && *log != '\0') {
    std::ofstream(log, std::ios::app) << "started\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  log_start();
  const char* requested = std::getenv("SCRIPTED_ZANDLE_MODE");
  const std::string_view mode_name = requested == nullptr ? "correct" : requested;
  const std::optional<scripted::Run> run = scripted::read_run(argc, argv);
  if (!run) {
    scripted::print_err("scripted zandle: unknown command line\n");
    return 2;
  }
  for (const scripted::Mode& mode : scripted::modes()) {
    if (mode.name == mode_name) {
      try {
        return mode.act(*run);
      } catch (const std::exception& error) {
        scripted::print_err(fmt::format("scripted zandle: {}\n", error.what()));
        return 4;
      }
    }
  }
  scripted::print_err(fmt::format("scripted zandle: unknown mode {:?}\n", mode_name));
  return 2;
}
