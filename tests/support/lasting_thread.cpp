// The lasting thread: one detached thread that takes work items one at a time.
#include "lasting_thread.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace suite {

namespace {

// The state the thread and its callers share. It is never destroyed: the thread may still be
// waiting on it while the process exits.
struct Lasting {
  std::mutex turn;  // one caller at a time
  std::mutex mutex;
  std::condition_variable changed;
  const std::function<void()>* work = nullptr;
  std::exception_ptr failure;
  bool done = false;

  void serve() {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [this] { return work != nullptr; });
      try {
        (*work)();
      } catch (...) {
        failure = std::current_exception();
      }
      work = nullptr;
      done = true;
      changed.notify_all();
    }
  }
};

Lasting& lasting() {
  static Lasting* const state = [] {
    auto* made = new Lasting;  // NOLINT(cppcoreguidelines-owning-memory): lives with the process
    std::thread([made] { made->serve(); }).detach();
    return made;
  }();
  return *state;
}

}  // namespace

void run_on_lasting_thread(const std::function<void()>& work) {
  Lasting& state = lasting();
  const std::lock_guard turn(state.turn);
  std::unique_lock lock(state.mutex);
  state.done = false;
  state.failure = nullptr;
  state.work = &work;
  state.changed.notify_all();
  state.changed.wait(lock, [&state] { return state.done; });
  if (state.failure) {
    std::rethrow_exception(std::exchange(state.failure, nullptr));
  }
}

}  // namespace suite
