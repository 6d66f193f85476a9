// A scripted stand-in for zandle: acts correctly or acts out the faults that SCRIPTED_ZANDLE_MODE
// names.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <string_view>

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

}  // namespace

int main(int argc, char** argv) {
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
