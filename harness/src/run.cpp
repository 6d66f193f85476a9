// Worker threads that run tests and a completion queue that only the main thread drains.
#include "run.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "execute.hpp"

namespace harness::detail {

namespace {

using Clock = std::chrono::steady_clock;

/// What a worker tells the main thread of the test at `index`: that it has completed, or the
/// number of the try it starts again with.
struct Arrival {
  std::size_t index = 0;
  std::variant<CompletedTest, std::size_t> what;
};

/// Completions and retries waiting for the main thread, in the order the workers told them.
class CompletionQueue {
 public:
  void push(std::size_t index, CompletedTest completed) {
    add(Arrival{index, std::move(completed)});
  }

  void push_retry(std::size_t index, std::size_t try_number) { add(Arrival{index, try_number}); }

  /// Waits until something arrives or `deadline` passes; nothing is returned on a timeout.
  std::optional<Arrival> pop(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    const auto has_one = [this] { return !done_.empty(); };
    if (deadline) {
      if (!ready_.wait_until(lock, *deadline, has_one)) {
        return std::nullopt;
      }
    } else {
      ready_.wait(lock, has_one);
    }
    auto front = std::move(done_.front());
    done_.pop_front();
    return front;
  }

 private:
  void add(Arrival arrival) {
    {
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(arrival));
    }
    ready_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Arrival> done_;
};

/// Live tests handed to the workers, each with its index in the run. A worker waits for the next
/// one; once the queue is closed, the workers run what is still in it and then end.
class WorkQueue {
 public:
  void push(std::size_t index, const TestDescAndFn& test) {
    {
      std::lock_guard lock(mutex_);
      work_.emplace_back(index, test);
    }
    ready_.notify_one();
  }

  /// The next test, waiting for one; nothing once the queue is closed and empty.
  std::optional<std::pair<std::size_t, TestDescAndFn>> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !work_.empty(); });
    if (work_.empty()) {
      return std::nullopt;
    }
    auto front = std::move(work_.front());
    work_.pop_front();
    return front;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<std::size_t, TestDescAndFn>> work_;
  bool closed_ = false;
};

/// A live test in flight and when it is due for the long-running notice.
struct Running {
  TestDesc desc;
  Clock::time_point warn_at;
  bool warned = false;
};

/// The earliest moment the main thread must wake without a completion: the next unsent notice
/// or the next tick.
std::optional<Clock::time_point> next_wake(const std::map<std::size_t, Running>& running,
                                           std::optional<Clock::time_point> tick_at) {
  std::optional<Clock::time_point> wake = running.empty() ? std::nullopt : tick_at;
  for (const auto& entry : running) {
    if (!entry.second.warned && (!wake || entry.second.warn_at < *wake)) {
      wake = entry.second.warn_at;
    }
  }
  return wake;
}

}  // namespace

// The queues are declared first, so that the threads are joined before they go away.
struct Unfinished::Flight {
  Flight() = default;
  Flight(const Flight&) = delete;
  Flight& operator=(const Flight&) = delete;
  // The workers end once they have run what was handed to them; the members' destructors then
  // join them.
  ~Flight() { work.close(); }

  CompletionQueue queue;
  WorkQueue work;
  // A worker runs one test after another, so that a run does not start and end a thread for
  // each test.
  std::vector<std::jthread> workers;
  std::size_t running = 0;
  std::size_t retries = 0;
};

Unfinished::Unfinished(std::unique_ptr<Flight> flight) : flight_(std::move(flight)) {}
Unfinished::Unfinished(Unfinished&&) noexcept = default;
Unfinished& Unfinished::operator=(Unfinished&&) noexcept = default;
Unfinished::~Unfinished() = default;

bool Unfinished::any() const noexcept {
  return flight_ && flight_->running > 0;
}

void Unfinished::wait() noexcept {
  flight_.reset();
}

namespace {

/// Runs the test at `index`, again while it fails and retries are left, and hands its result
/// to the main thread.
void run_test(Unfinished::Flight& flight, std::size_t index, const TestDescAndFn& test) {
  flight.queue.push(
      index, execute_with_retries(test, flight.retries, [&flight, index](std::size_t try_number) {
        flight.queue.push_retry(index, try_number);
      }));
}

/// Runs the tests handed to it until the run needs no more.
void run_handed_tests(Unfinished::Flight& flight) {
  while (auto next = flight.work.pop()) {
    run_test(flight, next->first, next->second);
  }
}

/// Starts `test`, the one at `index`: an ignored test completes at once; a live one goes to a
/// free worker, or while every worker is busy to a new one, which starts with it rather than wait
/// to be woken; it runs on this thread when no thread is to be had at all.
void start_test(std::size_t index, const TestDescAndFn& test, Unfinished::Flight& flight,
                std::map<std::size_t, Running>& running, const RunConfig& config) {
  if (test.desc.ignore) {
    flight.queue.push(index, ignored_result(test.desc));
    return;
  }
  running.emplace(index, Running{test.desc, Clock::now() + config.warn_after, false});
  if (running.size() > flight.workers.size()) {
    try {
      flight.workers.emplace_back([&flight, index, test] {
        run_test(flight, index, test);
        run_handed_tests(flight);
      });
      return;
    } catch (const std::system_error&) {
      if (flight.workers.empty()) {
        run_test(flight, index, test);
        return;
      }
      // The test waits for one of the workers there are.
    }
  }
  flight.work.push(index, test);
}

/// Woken without a completion: tells the observer of each test now due for the long-running
/// notice, and of the tick when one fell due.
void on_wake(std::map<std::size_t, Running>& running, std::optional<Clock::time_point>& tick_at,
             const RunConfig& config, RunObserver& observer) {
  const Clock::time_point now = Clock::now();
  for (auto& [index, entry] : running) {
    if (!entry.warned && entry.warn_at <= now) {
      entry.warned = true;
      observer.on_timeout(entry.desc);
    }
  }
  if (tick_at && *tick_at <= now) {
    // Ticks that fell due meanwhile are not caught up: one is enough to redraw.
    while (*tick_at <= now) {
      *tick_at += *config.tick;
    }
    observer.on_tick();
  }
}

}  // namespace

Unfinished run_tests(std::span<const TestDescAndFn> tests, const RunConfig& config,
                     RunObserver& observer) {
  const std::size_t concurrency = std::max<std::size_t>(config.concurrency, 1);
  // Held through a pointer, so that an early return can hand the running threads to the caller;
  // also when an observer throws, the threads are joined before the queue goes away.
  auto flight = std::make_unique<Unfinished::Flight>();
  flight->retries = config.retries;
  flight->workers.reserve(std::min(concurrency, tests.size()));
  std::map<std::size_t, Running> running;
  std::size_t next = 0;
  std::size_t pending = 0;
  std::optional<Clock::time_point> tick_at;
  if (config.tick) {
    tick_at = Clock::now() + *config.tick;
  }

  while ((next < tests.size() || pending > 0) && !observer.stopping()) {
    while (pending < concurrency && next < tests.size() && !observer.stopping()) {
      observer.on_test_start(tests[next].desc);
      ++pending;
      start_test(next, tests[next], *flight, running, config);
      ++next;
    }
    if (next == tests.size()) {
      // Nothing more to hand out: each worker ends as soon as its last test is done, rather than
      // all of them together when the run is over.
      flight->work.close();
    }

    auto arrival = flight->queue.pop(next_wake(running, tick_at));
    if (!arrival) {
      on_wake(running, tick_at, config, observer);
      continue;
    }
    const std::size_t index = arrival->index;
    if (const auto* try_number = std::get_if<std::size_t>(&arrival->what)) {
      observer.on_test_retry(running.at(index).desc, *try_number);
      continue;
    }
    auto& completed = std::get<CompletedTest>(arrival->what);
    running.erase(index);
    --pending;
    const bool stop = config.fail_fast && (completed.result == TestResult::failed ||
                                           (config.fail_on_flaky && completed.flaky()));
    observer.on_test_completed(std::move(completed));
    if (stop) {
      break;
    }
  }
  flight->running = pending;
  return Unfinished(std::move(flight));
}

}  // namespace harness::detail
