// The correct behaviour of the scripted zandle, and its check of the suite's invocation and set-up.
#include "correct.hpp"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "scenario_setup.hpp"

namespace scripted_zandle {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, not an error, so a missing file shows up in
// invocation_problems as a content mismatch.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An unset variable becomes the text "<unset>", which keeps it apart from an empty one and can be
// printed in a problem line.
std::string env_value(const char* key) {
  const char* value = std::getenv(key);
  return value == nullptr ? std::string("<unset>") : std::string(value);
}

// The poll waits at most 2000 ms, so a stdin left open with nothing to read counts as not at its
// end instead of blocking the read. A read of 0 bytes is what marks the end; a waiting byte is
// consumed and gives false.
bool stdin_at_eof() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, 2000) <= 0) {
    return false;
  }
  char byte = 0;
  return ::read(STDIN_FILENO, &byte, 1) == 0;
}

// The result is compared whole with run.args, so order and count matter: the pulse option has to
// come last, and only for a scenario that sets pulse_interval.
std::vector<std::string> expected_args(const Run& run) {
  if (run.command == Command::sollo_download) {
    return {"live", "sollo-download", run.agent};
  }
  std::vector<std::string> args{"poll", run.agent, "listen", "--setup", "--timeout", "800"};
  const std::optional<Scenario> scenario = scenario_of(run);
  if (scenario && scenario->pulse_interval) {
    args.insert(args.end(), {"--pulse-interval", "3"});
  }
  return args;
}

}  // namespace

std::string invocation_problems(const Run& run) {
  std::string problems;
  // Failures are collected, one line each, so that one run reports them together.
  auto expect = [&problems](bool holds, std::string_view what) {
    if (!holds) {
      problems += fmt::format("scripted zandle: {}\n", what);
    }
  };
  const fs::path home = run.cwd.parent_path();
  expect(run.args == expected_args(run), fmt::format("unexpected arguments {}", run.args));
  expect(run.cwd.filename() == "work", fmt::format("cwd {} is not <home>/work", run.cwd.string()));
  // The working directory is named as the kernel resolves it; through a temp dir that is a link,
  // the paths the suite gives name the same directory otherwise.
  const auto names_home = [&home](const std::string& value) {
    // With an error code, a path that cannot be examined compares as different instead of
    // throwing. "<unset>" is not absolute and never gets that far.
    std::error_code unused;
    return value == home.string() ||
           (fs::path(value).is_absolute() && fs::equivalent(value, home, unused));
  };
  const std::string vrk_home = env_value("VRK_HOME");
  expect(names_home(env_value("HOME")), fmt::format("HOME={}", env_value("HOME")));
  expect(names_home(env_value("USERPROFILE")),
         fmt::format("USERPROFILE={}", env_value("USERPROFILE")));
  // Only the parent is compared on disk, because .vrk itself must not exist yet on a first run.
  expect(fs::path(vrk_home).filename() == ".vrk" && names_home(fs::path(vrk_home).parent_path()),
         fmt::format("VRK_HOME={}", vrk_home));
  expect(env_value("VRK_TRAMPOLINE_GUARD") == "1",
         fmt::format("VRK_TRAMPOLINE_GUARD={}", env_value("VRK_TRAMPOLINE_GUARD")));

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string settings = read_whole(home / ".claude" / "settings.json");
  // Doubled braces stand for single ones, so a binary at /b/z gives
  // {"env":{"ZANDLE":"/b/z","LIVE":"/b/z live"},"hooks":{}}, matched to the byte.
  const std::string expected_settings =
      fmt::format(R"({{"env":{{"ZANDLE":"{0}","LIVE":"{0} live"}},"hooks":{{}}}})", self);
  expect(settings == expected_settings, fmt::format("settings.json is {:?}", settings));
  expect(read_whole(home / ".claude" / "LIVE_AGENT_IDS.json") == R"({"ids":[],"last_used":""})",
         "LIVE_AGENT_IDS.json is not the empty list");
  std::error_code error;
  expect(fs::is_directory(home / ".claude" / "plugins", error) &&
             fs::is_empty(home / ".claude" / "plugins", error),
         ".claude/plugins is not an empty directory");
  // A re-run by hand in a kept home (SCRIPTED_ZANDLE_RERUN=1) finds what the first run left and
  // is started by a shell, not the suite: only the invocation itself is checked.
  const bool rerun = env_value("SCRIPTED_ZANDLE_RERUN") == "1";
  expect(rerun || !fs::exists(home / ".vrk", error), ".vrk existed before the run");
  expect(stdin_at_eof(), "stdin is not at end of input");
  if (!rerun) {
    problems += setup_problems(run);
  }
  return problems;
}

Plan listener_plan(const Run& run, SignoffVerdict verdict) {
  Plan plan;
  plan.spool = true;
  if (run.has_drop("commune")) {
    plan.event_kinds.emplace_back("commune");
  }
  const bool signoff = run.has_drop("signoff");
  // Without a signoff drop this is false whatever the verdict; by_time asks the run, and
  // always_stale falls through to false.
  const bool live =
      signoff && (verdict == SignoffVerdict::by_time ? run.drop_is_live("signoff")
                                                     : verdict == SignoffVerdict::always_live);
  if (live) {
    plan.event_kinds.emplace_back("signoff");
    plan.err = "signoff dropped\n";
  } else {
    // Reached with no signoff as well as with a stale one: both print PULSE_TRIGGER, but only the
    // stale drop adds a status line, and it gets no event.
    if (signoff) {
      plan.err = fmt::format("INIT-STALE-SIGNOFF:{} leftover drop ignored\n", run.agent);
    }
    plan.out = "PULSE_TRIGGER\n";
  }
  return plan;
}

Plan correct_plan(const Run& run) {
  if (run.listening()) {
    return listener_plan(run, SignoffVerdict::by_time);
  }
  Layout sections;
  for (const std::string_view kind : {"commune", "signoff"}) {
    if (run.has_drop(kind)) {
      sections.kinds.emplace_back(kind);
    }
  }
  Plan plan;
  // Both outputs take the same sections, commune before signoff; with no drops the list of kinds
  // stays empty.
  plan.printed = sections;
  plan.context = sections;
  return plan;
}

}  // namespace scripted_zandle
