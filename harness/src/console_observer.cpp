// The console's observer: each event of the run under the report lock.
#include "console_observer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "helpers/fd_stream.hpp"
#include "mark_lines.hpp"

namespace harness::detail {

namespace {

/// How long an interrupt waits for a report write under way (a reader that stopped reading can
/// hold one up for good) before it gives the report up.
constexpr std::chrono::seconds interrupt_report_wait{5};

/// Takes `lock` if it comes free within `wait`. A plain mutex tried again and again, since a timed
/// wait on a mutex is not seen by ThreadSanitizer, which would then report false races.
bool try_lock_within(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

ConsoleObserver::ConsoleObserver(Formatter& formatter, RunState& state, std::ostream& out,
                                 std::ostream& err, bool nocapture,
                                 std::optional<StatusLine>& status, StressReport* stress)
    : formatter_(formatter),
      state_(state),
      out_(out),
      err_(err),
      nocapture_(nocapture),
      status_(status),
      start_(std::chrono::steady_clock::now()),
      stress_(stress) {}

void ConsoleObserver::begin_iteration(RunState state) {
  const std::lock_guard lock(mutex_);
  if (interrupted_) {
    return;
  }
  state_ = std::move(state);
  start_ = std::chrono::steady_clock::now();
  running_.clear();
  started_ = 0;
  ended_ = false;
  if (status_) {
    status_->restart();
  }
  formatter_.on_run_start(state_.total, state_.filtered_out);
}

bool ConsoleObserver::end_stress(StressEnd end) {
  const std::lock_guard lock(mutex_);
  if (interrupted_) {
    return false;
  }
  return stress_ != nullptr && stress_->finish(end);
}

void ConsoleObserver::on_test_start(const TestDesc& desc) {
  const std::lock_guard lock(mutex_);
  if (interrupted_) {
    return;
  }
  ++started_;
  // Under a status line the formatter writes nothing when a test starts; the drawing below
  // replaces the line in place.
  formatter_.on_test_start(desc);
  if (!desc.ignore) {
    running_.push_back(desc.name);
    if (status_) {
      status_->started(desc.name, StatusLine::Clock::now());
    }
  }
  draw_status();
}

void ConsoleObserver::on_timeout(const TestDesc& desc) {
  const std::lock_guard lock(mutex_);
  if (interrupted_) {
    return;
  }
  clear_status();
  formatter_.on_timeout(desc);
  draw_status();
}

void ConsoleObserver::on_test_retry(const TestDesc& desc, std::size_t try_number) {
  const std::lock_guard lock(mutex_);
  if (interrupted_) {
    return;
  }
  if (status_) {
    status_->retrying(desc.name, try_number);
  }
  draw_status();
}

void ConsoleObserver::on_test_completed(CompletedTest completed) {
  const std::lock_guard lock(mutex_);
  if (interrupted_) {
    return;
  }
  clear_status();
  // These lines stand apart from the report on stdout, so a stress run names the iteration.
  completed.iteration = state_.iteration;
  for (const std::string& line : mark_lines(completed, MarkLines::all)) {
    err_ << line << '\n';
    err_.flush();
  }
  // --show-output: a passing test's report is its blocks.
  if (state_.show_output && completed.result == TestResult::ok) {
    completed.output = blocks_text(completed.blocks);
  }
  if (nocapture_) {
    // Each try's report, in the order the tries ran.
    for (FailedTry& failed : completed.failed_tries) {
      err_ << failed.output;
      failed.output.clear();
    }
    err_ << completed.output;
    err_.flush();
    completed.output.clear();
  }
  const auto found = std::find(running_.begin(), running_.end(), completed.desc.name);
  if (found != running_.end()) {
    running_.erase(found);
  }
  const CompletedTest& kept = state_.record(std::move(completed));
  formatter_.on_result(kept, state_);
  if (status_) {
    status_->finished(kept.desc.name);
  }
  draw_status();
}

void ConsoleObserver::on_tick() {
  const std::lock_guard lock(mutex_);
  if (interrupted_) {
    return;
  }
  draw_status();
}

bool ConsoleObserver::stopping() const {
  const std::lock_guard lock(mutex_);
  return out_.fail() || err_.fail();
}

bool ConsoleObserver::end_run() {
  const std::lock_guard lock(mutex_);
  if (interrupted_) {
    return false;
  }
  clear_status();
  ended_ = true;
  state_.exec_time = std::chrono::steady_clock::now() - start_;
  return formatter_.on_run_end(state_);
}

void ConsoleObserver::report_interrupt(int signo) {
  // Before the lock: an event that holds it now finishes its write, and none after it writes.
  interrupted_ = true;
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!try_lock_within(lock, interrupt_report_wait)) {
    // What follows on the terminal still starts at the left margin.
    if (status_) {
      StatusLine::erase_on_stdout();
    }
    return;
  }
  if (ended_ && stress_ == nullptr) {
    return;
  }
  clear_status();
  if (!ended_) {
    state_.exec_time = std::chrono::steady_clock::now() - start_;
    const std::string signal = fmt::format("SIG{}", sigabbrev_np(signo));
    formatter_.on_interrupt(
        InterruptedRun{signal, state_, running_, state_.total - std::min(started_, state_.total)});
  }
  if (stress_ != nullptr) {
    stress_->write_interrupted();
  }
  out_.flush();
  (void)report_write_failure(out_, err_);
}

void ConsoleObserver::clear_status() {
  if (status_) {
    status_->clear();
  }
}

void ConsoleObserver::draw_status() {
  if (status_) {
    status_->draw(StatusLine::Clock::now());
  }
}

}  // namespace harness::detail
