// Entry of the reference zandle: the command line, mapped onto one plain function per command.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_name.hpp"
#include "exit_codes.hpp"
#include "listen.hpp"
#include "seconds.hpp"
#include "sollo_download.hpp"

namespace {

// Parses the command line and runs one of two commands, listen or sollo-download. CLI11 fills the
// two option structs while it parses, through references bound when the options are declared, so
// both structs must outlive the parse. A bad command line ends with the usage code before a
// command has started; an exception from a running command ends with the failure code.
constexpr std::string_view version_text = "zandle 0.1.0 (reference implementation)";

// CLI11 takes an empty string from a validator as acceptance and other text as the error message,
// so the result of agent_name_problem is passed straight on.
CLI::Validator agent_name_validator() {
  return CLI::Validator([](const std::string& name) { return reference::agent_name_problem(name); },
                        "AGENT");
}

// Stores a second count; a malformed one is a validation error, so a usage error.
CLI::Option* add_seconds_option(CLI::App& app, const std::string& name,
                                std::optional<std::chrono::nanoseconds>& target,
                                const std::string& help) {
  // The callback runs during the parse, long after this function has returned. It therefore holds
  // its own copy of the name, while target must refer to something that still exists then.
  return app
      .add_option_function<std::string>(
          name,
          [&target, name](const std::string& text) {
            target = reference::parse_seconds(text);
            // An empty target means that no limit was given, so malformed text has to throw here
            // or the listener would run without the limit the user asked for.
            if (!target) {
              throw CLI::ValidationError(
                  name,
                  fmt::format("expects a number of seconds such as 3 or 0.5, got {:?}", text));
            }
          },
          help)
      ->type_name("SECS");
}

// The most specific command the user reached.
const CLI::App& deepest_command(const CLI::App& app) {
  // get_subcommands returns the subcommands found on the command line, so the recursion stops at
  // the last one reached: poll for "zandle poll bob", the app itself for "zandle" alone.
  const auto chosen = app.get_subcommands();
  return chosen.empty() ? app : deepest_command(*chosen.front());
}

// CLI11 reports a misspelt command as a missing one; name the word it did not know instead.
std::string usage_problem(const CLI::App& app, const CLI::ParseError& error) {
  const CLI::App& command = deepest_command(app);
  const std::vector<std::string> unknown = command.remaining();
  // For "zandle pol" a subcommand is required and "pol" is left over, so that word is named. For
  // "zandle poll" nothing is left over, and CLI11's own message about what is missing stands.
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && !unknown.empty() &&
      command.get_require_subcommand_min() > 0) {
    return fmt::format("unknown command {:?}", unknown.front());
  }
  return error.what();
}

}  // namespace

int main(int argc, char** argv) try {
  CLI::App app{"Reference zandle: turns an agent's drop files into inbox events and context.",
               "zandle"};
  app.set_version_flag("--version", std::string(version_text));
  app.require_subcommand(1);

  reference::ListenOptions listen;
  CLI::App* poll = app.add_subcommand("poll", "Work with an agent's inbox");
  poll->add_option("agent", listen.agent, "The agent's name")
      ->required()
      ->check(agent_name_validator());
  poll->require_subcommand(1);
  CLI::App* listen_command =
      poll->add_subcommand("listen", "Turn the agent's drops into events until signoff or an end");
  listen_command->footer(
      "Full form: zandle poll <agent> listen [--setup] [--timeout SECS] "
      "[--pulse-interval SECS]");
  listen_command->add_flag("--setup", listen.setup,
                           "Create the agent's inbox and spool when they are missing");
  add_seconds_option(*listen_command, "--timeout", listen.timeout,
                     "End after SECS without a signoff (prints TIMEOUT, exit 124)");
  add_seconds_option(*listen_command, "--pulse-interval", listen.pulse_interval,
                     "End after SECS with a PULSE_TRIGGER line (exit 0)");

  reference::DownloadOptions download;
  CLI::App* live = app.add_subcommand("live", "Work with an agent's live context");
  live->require_subcommand(1);
  CLI::App* download_command = live->add_subcommand(
      "sollo-download", "Print the agent's pending drops and save them as its context file");
  download_command->add_option("agent", download.agent, "The agent's name")
      ->required()
      ->check(agent_name_validator());

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& request) {
    return app.exit(request);
  } catch (const CLI::CallForAllHelp& request) {
    return app.exit(request);
  } catch (const CLI::CallForVersion& request) {
    return app.exit(request);
  } catch (const CLI::ParseError& error) {
    // CLI11's own exit codes differ per error kind; every usage error is exit code 2 here.
    fmt::print(stderr, "zandle: {}\n\n{}", usage_problem(app, error), app.help());
    return reference::exit_codes::usage;
  }

  try {
    if (listen_command->parsed()) {
      return reference::run_listen(listen);
    }
    return reference::run_sollo_download(download);
  } catch (const std::exception& error) {
    fmt::print(stderr, "zandle: error: {}\n", error.what());
    return reference::exit_codes::failure;
  }
} catch (...) {
  // Setting up the command line failed, or so did writing an error or the help (to a closed
  // stderr, say): a failure with nothing more to say, rather than an abort.
  return reference::exit_codes::failure;
}
