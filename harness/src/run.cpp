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
#include <vector>

#include "execute.hpp"

namespace harness::detail {

namespace {

using Clock = std::chrono::steady_clock;

/// Completed tests waiting for the main thread, tagged with their index in the run.
class CompletionQueue {
 public:
  void push(std::size_t index, CompletedTest completed) {
    {
      std::lock_guard lock(mutex_);
      done_.emplace_back(index, std::move(completed));
    }
    ready_.notify_one();
  }

  /// Waits until a completion arrives or `deadline` passes; nothing is returned on a timeout.
  std::optional<std::pair<std::size_t, CompletedTest>> pop(
      std::optional<Clock::time_point> deadline) {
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
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<std::size_t, CompletedTest>> done_;
};

/// A live test in flight and when it is due for the long-running notice.
struct Running {
  TestDesc desc;
  Clock::time_point warn_at;
  bool warned = false;
};

}  // namespace

void run_tests(std::span<const TestDescAndFn> tests, const RunConfig& config,
               RunObserver& observer) {
  const std::size_t concurrency = std::max<std::size_t>(config.concurrency, 1);
  CompletionQueue queue;
  // Declared after the queue so that the threads are joined before the queue goes away, also
  // when an observer throws.
  std::vector<std::jthread> workers(tests.size());
  std::map<std::size_t, Running> running;
  std::size_t next = 0;
  std::size_t pending = 0;

  while (next < tests.size() || pending > 0) {
    while (pending < concurrency && next < tests.size()) {
      const std::size_t index = next++;
      const TestDescAndFn& test = tests[index];
      observer.on_test_start(test.desc);
      ++pending;
      if (test.desc.ignore) {
        queue.push(index, ignored_result(test.desc));
        continue;
      }
      running.emplace(index, Running{test.desc, Clock::now() + config.warn_after, false});
      try {
        workers[index] =
            std::jthread([&queue, index, test] { queue.push(index, execute_test(test)); });
      } catch (const std::system_error&) {
        // No thread to be had: run the test here rather than not at all.
        queue.push(index, execute_test(test));
      }
    }

    std::optional<Clock::time_point> deadline;
    for (const auto& entry : running) {
      if (!entry.second.warned && (!deadline || entry.second.warn_at < *deadline)) {
        deadline = entry.second.warn_at;
      }
    }
    auto completion = queue.pop(deadline);
    if (!completion) {
      for (auto& [index, entry] : running) {
        if (!entry.warned && entry.warn_at <= Clock::now()) {
          entry.warned = true;
          observer.on_timeout(entry.desc);
        }
      }
      continue;
    }
    auto& [index, completed] = *completion;
    if (workers[index].joinable()) {
      workers[index].join();
    }
    running.erase(index);
    --pending;
    observer.on_test_completed(std::move(completed));
  }
}

}  // namespace harness::detail
