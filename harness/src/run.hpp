// Scheduling of the selected tests on worker threads; results go back to the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "completed_test.hpp"
#include "harness/test.hpp"
#include "long_test.hpp"

namespace harness::detail {

/// Receives the run's events, always on the thread that called run_tests.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  /// A test is about to start (tests start in the order given).
  virtual void on_test_start(const TestDesc& desc) = 0;
  /// A test has been running for longer than the warning period; told once per test.
  virtual void on_timeout(const TestDesc& desc) = 0;
  /// A test that failed runs again (RunConfig::retries); `try_number` counts from 1, so the first
  /// retry is try 2. Its result follows with on_test_completed.
  virtual void on_test_retry(const TestDesc& /*desc*/, std::size_t /*try_number*/) {}
  /// A test has finished; ignored tests finish the moment they start.
  virtual void on_test_completed(CompletedTest completed) = 0;
  /// Another RunConfig::tick has passed while tests were running.
  virtual void on_tick() {}
  /// Whether the run is to stop: asked before tests start and after each event; once it says so,
  /// no test starts any more and run_tests returns at once, as under fail_fast.
  [[nodiscard]] virtual bool stopping() const { return false; }
};

struct RunConfig {
  /// At most this many tests are in flight at once (at least 1).
  std::size_t concurrency = 1;
  /// After this long a running test is reported to on_timeout.
  std::chrono::steady_clock::duration warn_after = long_test_warning;
  /// The period of on_tick; unset for none.
  std::optional<std::chrono::steady_clock::duration> tick{};
  /// After the first failed test no test starts, and run_tests returns at once.
  bool fail_fast = false;
  /// A failed test runs again up to this many times (execute_with_retries).
  std::size_t retries = 0;
  /// A flaky test (passed on a retry) counts as failed, for fail_fast too.
  bool fail_on_flaky = false;
};

/// The tests still running when run_tests returned early. Destroying it waits for them; their
/// results are dropped.
class Unfinished {
 public:
  struct Flight;
  explicit Unfinished(std::unique_ptr<Flight> flight);
  Unfinished(Unfinished&&) noexcept;
  Unfinished& operator=(Unfinished&&) noexcept;
  Unfinished(const Unfinished&) = delete;
  Unfinished& operator=(const Unfinished&) = delete;
  ~Unfinished();

  /// Whether tests were still running when run_tests returned.
  [[nodiscard]] bool any() const noexcept;
  /// Waits for them now; their results are dropped. Afterwards any() is false.
  void wait() noexcept;

 private:
  std::unique_ptr<Flight> flight_;
};

/// Starts `tests` in order on worker threads, at most `config.concurrency` of them, each running
/// one live test after another, keeping at most `config.concurrency` in flight, and reports
/// every completion to `observer` as it arrives.
/// Returns when all have completed, or under fail_fast right after the first failure is
/// reported, or once the observer is stopping. Workers never call the observer.
Unfinished run_tests(std::span<const TestDescAndFn> tests, const RunConfig& config,
                     RunObserver& observer);

}  // namespace harness::detail
