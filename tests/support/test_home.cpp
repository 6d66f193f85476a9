// TestHome: a held temp dir that is kept with the CLI's output and a re-run line under
// --keep-homes, and removed otherwise.
#include "test_home.hpp"

#include <array>
#include <exception>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "cleanup/remove_tree.hpp"
#include "files.hpp"
#include "harness/annotations.hpp"
#include "harness/current_test.hpp"
#include "keep_homes.hpp"
#include "shell.hpp"
#include "test_rerun.hpp"

namespace suite {

namespace {

// A failing test's notes say where its home is kept already.
constexpr harness::MarkKind kept_home_mark{
    .opening = "kept home of ", .joint = " at ", .passing_only = true};
constexpr harness::MarkKind home_left_mark{.opening = "home of ", .joint = " left on disk: "};

}  // namespace

std::string home_label(std::string_view test_name) {
  constexpr std::size_t longest = 40;
  std::string label;
  for (const char c : test_name) {
    if (label.size() < longest && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      label += c;
    }
  }
  return label;
}

TestHome::TestHome(TempDir dir)
    : dir_(std::move(dir)), uncaught_at_start_(std::uncaught_exceptions()) {}

TestHome::~TestHome() {
  const KeepHomes keep = keep_homes();
  const bool failing = std::uncaught_exceptions() > uncaught_at_start_;
  if (dir_.path().empty()) {
    return;
  }
  if (keep == KeepHomes::all || (keep == KeepHomes::failed && failing)) {
    keep_with_record();
  } else {
    remove_or_name_what_is_left();
  }
  // A failure's report ends with the line that runs this test alone again and keeps its home,
  // whether this home was kept or not.
  const std::string_view test = harness::current_test_name();
  if (failing && !test.empty()) {
    try {
      harness::note("note: re-run this test: " + rerun_test_command(test));
    } catch (...) {
      // Without memory for the note only the line is missing.
    }
  }
}

std::string_view TestHome::fate_of_home() noexcept {
  return keep_homes() == KeepHomes::none ? "the home is removed when the test ends"
                                         : std::string_view();
}

void TestHome::remove_or_name_what_is_left() noexcept {
  const cleanup::Removal removal = dir_.remove();
  if (!removal.removed) {
    try {
      // Where the removal stopped (an immutable entry, a mount inside): the rest stays.
      harness::mark(home_left_mark,
                    removal.left.empty() ? root().string() : cleanup::describe_left(removal));
    } catch (...) {
      // Without memory for the line the home is still left as it is.
    }
  }
}

const runner::CapturedRun& TestHome::record_run(const runner::Invocation& command,
                                                runner::CapturedRun run) const {
  record_unstarted_run(command);
  record_.last = &runs_.emplace_back(std::move(run));
  return *record_.last;
}

void TestHome::record_unstarted_run(const runner::Invocation& command) const {
  record_.last = nullptr;
  if (keep_homes() != KeepHomes::none) {
    record_.rerun = rerun_command(command);
  }
}

void TestHome::keep_with_record() noexcept {
  try {
    const std::optional<TempDir::Kept> kept = dir_.keep();
    if (!kept) {
      harness::note(fmt::format("note: home {} could not be kept: it is gone", root().string()));
      return;
    }
    // Beside the path the home was made at, in the suite's temp dir, where the CLI was never
    // pointed, also when the home could not be moved back; a file already there is left alone.
    const runner::CapturedRun* const run = record_.last;
    for (const auto& [suffix, bytes] : {std::pair{".stdout", run ? &run->out : nullptr},
                                        std::pair{".stderr", run ? &run->err : nullptr}}) {
      if (bytes == nullptr) {
        continue;
      }
      try {
        write_new_file(root().string() + suffix, *bytes);
      } catch (const std::exception& error) {
        harness::note(fmt::format("note: the run's output was not kept: {}", error.what()));
      }
    }
    if (!kept->not_moved_back.empty()) {
      harness::note(fmt::format(
          "note: the CLI moved the home to {}, and it could not be moved back to {}: {}; the "
          "re-run line names the paths the CLI was given",
          kept->at.string(), root().string(), kept->not_moved_back));
    }
    harness::note("note: home kept at " + kept->at.string());
    if (!dir_.not_marked().empty()) {
      harness::note(
          fmt::format("note: the home is not marked as kept ({}), so a later run may remove it",
                      dir_.not_marked()));
    }
    if (!record_.rerun.empty()) {
      harness::note("note: re-run: " + record_.rerun);
    }
    harness::mark(kept_home_mark, kept->at.string());
  } catch (...) {
    // Without memory for the notes the home is still kept; only its report line is missing.
  }
}

std::string rerun_command(const runner::Invocation& command) {
  static constexpr std::array<std::string_view, 4> set_by_cli_command{
      "HOME", "USERPROFILE", "VRK_HOME", "VRK_TRAMPOLINE_GUARD"};
  std::string line;
  if (command.working_dir()) {
    line += "cd " + shell_path(command.working_dir()->string()) + " && ";
  }
  // Plain assignments before the command word: sh exports them to the program, and no byte of a
  // value or of the program's path can turn into a command, an option or another assignment
  // (as a path holding '=' does for env).
  for (const std::string_view key : set_by_cli_command) {
    for (const std::string& entry : command.environment()) {
      if (entry.size() > key.size() && entry.starts_with(key) && entry[key.size()] == '=') {
        line += fmt::format("{}={} ", key, shell_word(entry.substr(key.size() + 1)));
      }
    }
  }
  line += shell_path(command.program().string());
  for (const std::string& argument : command.arguments()) {
    line += " " + shell_quote(argument);
  }
  return line;
}

}  // namespace suite
