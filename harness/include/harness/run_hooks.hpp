// Steps of the program's own that a run of tests takes at its turns: before the first test, when
// it starts and stops reporting an interrupt, when it stops early with tests still running, and
// at its end.
#pragma once

#include <functional>

namespace harness {

/// Writes what the run had done when the stop signal `signo` came, before the process ends: the
/// format's account of the run (JUnit: the whole document), unless its summary is out already.
/// Safe to call from any thread while the run goes on; it waits a few seconds at most for a
/// report write under way.
using InterruptReport = std::function<void(int signo)>;

/// What a program passes to test_main to take steps of its own at the run's turns. Each hook is
/// optional. All are called on test_main's thread, and only in a run that runs tests: never for
/// --list, --help or a command-line error. An exception from a hook ends test_main with it.
struct RunHooks {
  /// Once the command line was parsed, right before the first test starts.
  std::function<void()> before_tests{};
  /// Given the run's InterruptReport as the run starts, for the program's handling of stop
  /// signals to call; given an empty function once the run's report is whole, and must then
  /// return only after a call under way of the one it held has returned, since what that uses
  /// goes away.
  std::function<void(InterruptReport report)> interrupt_report{};
  /// The run stopped early (under --fail-fast, or once its report could not be written) with
  /// tests still running, and its summary is out. `wait` waits for those tests, whose results
  /// are dropped: the hook ends or hurries what they do, calls `wait`, and undoes what it
  /// changed for later runs (a stress run's next iteration). Without a hook, or when it does not
  /// call `wait`, the run waits after it.
  std::function<void(const std::function<void()>& wait)> stopped_early{};
  /// The run is over: every test thread has ended and the report is written and flushed.
  std::function<void()> finished{};
};

}  // namespace harness
