// The set-up of each of the suite's tests, and its check against what the CLI finds.
#include "scenario_setup.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <fmt/format.h>

namespace scripted_zandle {

namespace {

using namespace std::chrono_literals;

// An empty body means that the kind of drop must be absent, not merely empty, so ctxd2 is the one
// row that expects both drops. Its signoff has SignoffAge::none, which leaves the drop's time
// unchecked.
constexpr Scenario scenarios[] = {
    {"scan1", Command::listen, true, "phase 30 scan-emit test body", "", SignoffAge::none},
    {"sgnf", Command::listen, false, "", "phase 30 e2e signoff body", SignoffAge::future},
    {"stalesig", Command::listen, false, "", "gen42-stale-signoff-body-marker-XYZ",
     SignoffAge::stale},
    {"inistale", Command::listen, false, "", "stale body", SignoffAge::stale},
    {"ctxd", Command::sollo_download, false, "delta content for SC6", "", SignoffAge::none},
    {"ctxd2", Command::sollo_download, false, "commune body one", "signoff body two",
     SignoffAge::none},
};

// Empty text is refused explicitly because all_of is true for an empty range. The cast keeps
// isdigit defined for bytes that are negative as plain char.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// The parent of `pid`, from /proc; -1 when /proc does not say.
pid_t parent_of(pid_t pid) {
  // A process that has gone leaves the stream unopened and the line empty, so no ')' is found and
  // the result stays -1.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (name) state ppid ...": the name may hold anything, so it ends at the last ')'.
  const std::size_t name_end = line.rfind(')');
  pid_t parent = -1;
  if (name_end != std::string::npos) {
    // For "42 (a) b) S 7 ..." the last ')' leaves " S 7 ...", which reads as state S and parent 7.
    std::istringstream fields(line.substr(name_end + 1));
    char state = '?';
    fields >> state >> parent;
  }
  return parent;
}

// "<prefix>-<the suite's pid>-<nanoseconds since the epoch, within ten minutes of now>".
std::string agent_problems(const Run& run) {
  const std::size_t first = run.agent.find('-');
  // Without a first dash this search starts at npos and finds nothing, so the single test below
  // covers both dashes. In "sgnf-4242-17" the dashes are at 4 and 9, giving pid "4242" and clock
  // "17".
  const std::size_t second = run.agent.find('-', first == std::string::npos ? first : first + 1);
  if (second == std::string::npos) {
    return fmt::format("agent {:?} is not <prefix>-<pid>-<clock>\n", run.agent);
  }
  const std::string pid = run.agent.substr(first + 1, second - first - 1);
  const std::string clock = run.agent.substr(second + 1);
  std::string problems;
  // The suite's runner puts its run's supervisor between the suite and this process; a program
  // that starts it plainly (the suite's floor) is its parent.
  const pid_t parent = ::getppid();
  const pid_t suite = parent_of(parent);
  // Either the parent or the grandparent may be the suite, so both pids are accepted, though the
  // message names the grandparent alone.
  if (pid != std::to_string(suite) && pid != std::to_string(parent)) {
    problems += fmt::format("agent {:?} does not carry the suite's pid {}\n", run.agent, suite);
  }
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The digit test must come before stoll, which throws on text without a leading number and would
  // otherwise accept a sign or ignore trailing characters.
  const bool clock_is_now = all_digits(clock) && clock.size() <= 19 &&
                            std::chrono::abs(std::chrono::nanoseconds(std::stoll(clock)) - now) <
                                std::chrono::nanoseconds(10min);
  if (!clock_is_now) {
    problems += fmt::format("agent {:?} does not end in a clock of now\n", run.agent);
  }
  return problems;
}

// Returns an empty string when the drop is as expected. Presence is settled before the body is
// read, so a missing drop gets its own message.
std::string drop_problems(const Run& run, std::string_view kind, std::string_view body) {
  if (body.empty()) {
    return run.has_drop(kind) ? fmt::format("unexpected {} drop\n", kind) : std::string();
  }
  if (!run.has_drop(kind)) {
    return fmt::format("no {} drop at {}\n", kind, run.drop(kind).string());
  }
  const std::string found = run.drop_body(kind);
  return found == body ? std::string() : fmt::format("{} drop holds {:?}\n", kind, found);
}

std::string age_problems(const Run& run, SignoffAge age) {
  // Positive when the drop was written after the start. A future drop passes from 50 s to 61 s
  // inclusive, so 59.8 s is fine and 49 s is reported; a stale one passes at -50 ms or earlier.
  const auto ahead = run.drop_written("signoff") - run.started;
  // About 60 s ahead, less what passed between the suite's clock reading and this start.
  if (age == SignoffAge::future && (ahead < 50s || ahead > 61s)) {
    return fmt::format("signoff drop is {} ms ahead of the start, not about 60 s\n",
                       std::chrono::duration_cast<std::chrono::milliseconds>(ahead).count());
  }
  if (age == SignoffAge::stale && ahead > -50ms) {
    return fmt::format("signoff drop is not 50 ms older than the start ({} ms ahead)\n",
                       std::chrono::duration_cast<std::chrono::milliseconds>(ahead).count());
  }
  return std::string();
}

}  // namespace

std::optional<Scenario> scenario_of(const Run& run) {
  // The whole text before the first dash must match, so "ctxd2-..." never selects the ctxd row. An
  // agent without a dash is compared entire.
  const std::string_view prefix = std::string_view(run.agent).substr(0, run.agent.find('-'));
  const auto found = std::find_if(std::begin(scenarios), std::end(scenarios),
                                  [prefix](const Scenario& s) { return s.prefix == prefix; });
  return found == std::end(scenarios) ? std::nullopt : std::optional<Scenario>(*found);
}

// Gathers one line per mismatch, so a single run reports them all; an empty result means the
// set-up agrees. An unknown prefix returns at once, since there is no row to compare with.
std::string setup_problems(const Run& run) {
  const std::optional<Scenario> scenario = scenario_of(run);
  if (!scenario) {
    return fmt::format("agent {:?} has no known test prefix\n", run.agent);
  }
  std::string problems = agent_problems(run);
  if (scenario->command != run.command) {
    problems += "the command is not the one this test runs\n";
  }
  problems += drop_problems(run, "commune", scenario->commune_body);
  problems += drop_problems(run, "signoff", scenario->signoff_body);
  // A missing signoff has already been judged by drop_problems, and it has no written time to
  // compare.
  if (run.has_drop("signoff")) {
    problems += age_problems(run, scenario->signoff_age);
  }
  return problems;
}

}  // namespace scripted_zandle
