// The suite's entry: the process kept from other processes of its user, the CLI's path checked
// (a warning when it cannot be run), the interrupt cleanup set up and connected to the run, stale
// homes swept before the harness runs the registry's tests; what the CLI's runs left behind goes
// at the end.
#include <sys/prctl.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "cleanup/interrupt.hpp"
#include "cleanup/owner.hpp"
#include "cleanup/remove_tree.hpp"
#include "file_drop_fixtures.hpp"
#include "harness/harness.hpp"
#include "harness/run_hooks.hpp"
#include "support/cli_path.hpp"
#include "support/keep_homes.hpp"
#include "support/leak_policy.hpp"
#include "support/spool_readers.hpp"

int main(int argc, char** argv) {
  // Not dumpable for the whole run: a process of the same user, a CLI run or one it left behind
  // (which outlives its run, while other tests run), may then neither open the suite's
  // descriptors anew through /proc/<pid>/fd (its terminal, a report it writes to a file) nor
  // read or write its memory, nor attach to it. Each CLI is dumpable again from its execve on.
  (void)::prctl(PR_SET_DUMPABLE, 0);
  if (const std::optional<std::string> problem = suite::cli_path_problem()) {
    std::cerr << "error: " << *problem << '\n';
    return 101;
  }
  // A CLI that plainly cannot run makes every live test fail with its spawn message; one line
  // says why at the start.
  if (const std::optional<std::string> unusable = suite::cli_path_unusable(suite::cli_path())) {
    std::cerr << "warning: CLI under test " << fmt::format("{:?}", suite::cli_path()) << ' '
              << *unusable << "; every live test will fail to spawn it\n";
  }
  cleanup::install_interrupt_cleanup();
  harness::RunHooks hooks;
  // Homes that an earlier run left when it was killed go first, in a run that runs tests only (a
  // listing or a bad command line removes nothing); kept ones and those of suites still under
  // way, here or in another PID namespace, stay. What the sweep could not remove (a mount inside
  // a stale home, say) is named, since it stays on disk.
  hooks.before_tests = [] {
    std::error_code no_temp_dir;
    const std::filesystem::path temp_dir = std::filesystem::temp_directory_path(no_temp_dir);
    if (!no_temp_dir) {
      const cleanup::StaleSweep sweep =
          cleanup::remove_stale_directories(temp_dir, file_drop::home_prefix);
      if (!sweep.left.removed) {
        std::cerr << "stale homes left on disk: " << cleanup::describe_left(sweep.left) << '\n';
      }
    }
  };
  // On a stop signal the run's report is written whole before the watcher ends the process.
  hooks.interrupt_report = [](harness::InterruptReport report) {
    cleanup::set_interrupt_report(std::move(report));
  };
  // Tests still running when the run stops early are stopped: their homes are not kept, their
  // CLI runs are killed, and so is every CLI run they start from then on.
  hooks.stopped_early = [](const std::function<void()>& wait) {
    suite::stop_keeping_homes();
    cleanup::stop_process_groups();
    wait();
    cleanup::resume_process_groups();
  };
  // A CLI's background process that escaped its run outlives the run; it goes now, and so does
  // any home it made anew.
  hooks.finished = [] {
    // The spool readers are reaped first, each at once, so that the clean-up finds none of them.
    suite::end_spool_readers();
    cleanup::clean_up_before_exit();
  };
  const harness::RunProperty properties[] = {
      {"zandle", suite::cli_path(),
       "the CLI under test; ZANDLE_EXECUTABLE=/abs/path tests another one"}};
  const harness::ProgramOption options[] = {suite::leak_timeout_option(), suite::leak_fail_option(),
                                            suite::keep_homes_option()};
  const int status =
      harness::test_main(argc, argv, file_drop::registry, properties, options, hooks);
  // A stop signal from here on no longer ends the suite with 128 + its number, as the run's
  // report is whole; one that came before has its own exit already under way.
  return cleanup::settle_exit_status(status);
}
