// The pretty format's result lines.
#include "formatters/pretty.hpp"

#include <ostream>
#include <string>

#include "formatters/seconds.hpp"
#include "formatters/sections.hpp"
#include "formatters/stress_table.hpp"

namespace harness::detail {

void PrettyFormatter::on_test_discovered(const TestDesc& desc) {
  write_listed_test(out_, desc);
}

void PrettyFormatter::on_discovery_end(const DiscoveryState& state) {
  write_listing_count(out_, state);
}

// Flushed at once, so that the header shows before the first result, however long that takes.
void PrettyFormatter::on_run_start(std::size_t test_count, std::size_t /*filtered_out*/) {
  write_running_header(out_, test_count, config_.shuffle_seed);
  out_.flush();
}

// On one thread the name opens the line here and on_result finishes it. With several threads other
// results could land in between, so on_result writes the name itself.
void PrettyFormatter::on_test_start(const TestDesc& desc) {
  if (!config_.multithreaded) {
    write_test_name(desc);
  }
}

void PrettyFormatter::on_timeout(const TestDesc& desc) {
  write_long_running_notice(out_, desc);
}

// Ends the test's line: the name if on_test_start did not write it, the result word, the time if
// asked for, then the line end.
void PrettyFormatter::on_result(const CompletedTest& completed, const RunState& /*state*/) {
  if (config_.multithreaded) {
    write_test_name(completed.desc);
  }
  switch (completed.result) {
    case TestResult::ok:
    case TestResult::failed:
      write_colored(out_, result_word(completed), result_color(completed), config_.use_color);
      break;
    // Handled here because result_word knows only tests that ran. The reason is optional: with
    // "slow" the line ends in "ignored, slow", without one in "ignored".
    case TestResult::ignored: {
      const auto& reason = completed.desc.ignore_message;
      write_colored(out_, reason ? "ignored, " + std::string(*reason) : std::string("ignored"),
                    Color::yellow, config_.use_color);
      break;
    }
  }
  // An ignored test did not run, so it has no time to show.
  if (config_.report_time && completed.result != TestResult::ignored) {
    write_time(completed);
  }
  out_ << '\n';
  out_.flush();
}

bool PrettyFormatter::on_run_end(const RunState& state) {
  return write_run_summary(out_, state, config_.use_color);
}

void PrettyFormatter::on_interrupt(const InterruptedRun& run) {
  write_interrupted_summary(out_, run);
}

void PrettyFormatter::on_iteration_start(const StressIteration& iteration) {
  write_iteration_header(out_, iteration);
}

bool PrettyFormatter::on_stress_end(const StressSummary& summary) {
  return write_stress_table(out_, summary, config_.use_color);
}

void PrettyFormatter::write_time(const CompletedTest& completed) {
  const std::chrono::nanoseconds exec_time = completed.exec_time;
  const std::string text = " <" + test_time(exec_time) + ">";
  const TimeThresholds thresholds = thresholds_for(completed);
  // The critical limit is compared first, since a time beyond it is normally beyond the warning
  // limit too and would come out yellow. Without colour the thresholds change nothing in the text.
  if (config_.use_color && exec_time >= thresholds.critical) {
    write_colored(out_, text, Color::red, true);
  } else if (config_.use_color && exec_time >= thresholds.warn) {
    write_colored(out_, text, Color::yellow, true);
  } else {
    out_ << text;
  }
}

TimeThresholds PrettyFormatter::thresholds_for(const CompletedTest& completed) const {
  // Configured thresholds apply to every test and override whatever its budget would give.
  if (config_.time_thresholds) {
    return *config_.time_thresholds;
  }
  const TestDesc& desc = completed.desc;
  // A test that ran until its budget as it expects took about the budget; only what it took
  // beyond (stopping what it ran, removing its home) is slow.
  if (completed.reached_expected_end && desc.time_budget > std::chrono::milliseconds{0}) {
    // Warns at 110% of the budget and turns critical at 125%: a budget of 20 s gives 22 s and 25
    // s. Multiplying before dividing keeps integer durations from losing the fraction.
    return TimeThresholds{desc.time_budget * 11 / 10, desc.time_budget * 5 / 4};
  }
  // A zero budget means that none is set, and falls through to the default thresholds. Otherwise a
  // budget of 10 s warns from 5 s and is critical from 8 s.
  if (desc.time_budget > std::chrono::milliseconds{0}) {
    return TimeThresholds{desc.time_budget / 2, desc.time_budget * 4 / 5};
  }
  return TimeThresholds{};
}

// Leaves the line open; on_result has to complete it.
void PrettyFormatter::write_test_name(const TestDesc& desc) {
  out_ << "test " << desc.name << " ... ";
  out_.flush();
}

}  // namespace harness::detail
