// The Invocation builder and run(): spawn, drain until the end or the limit, stop, reap.
#include "runner/invocation.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include "child.hpp"
#include "cleanup/interrupt.hpp"
#include "deadline.hpp"
#include "drain.hpp"
#include "fd.hpp"
#include "spawn.hpp"
#include "stop.hpp"

extern "C" {
extern char** environ;
}

namespace runner {
namespace {

// How long the leader of a group killed at the limit is waited for before what the pipes still
// hold is read: SIGKILL cannot be caught, so the group dies at once, unless a process is stuck in
// the kernel (on a hung file system, say).
constexpr std::chrono::seconds kill_wait{5};
// After a kill at the limit, what the pipes still hold is read for at most this long: a
// process outside the group could keep them open indefinitely.
constexpr std::chrono::milliseconds drain_grace{250};
// How long the end of a program that was killed at the limit, and has not ended yet, is waited
// for besides kill_wait.
constexpr std::chrono::seconds end_wait{1};

std::vector<std::string> inherited_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

}  // namespace

Invocation::Invocation(std::filesystem::path program)
    : program_(std::move(program)), env_(inherited_environment()) {}

Invocation& Invocation::env(std::string_view key, std::string_view value) {
  if (key.empty() || key.find('=') != std::string_view::npos) {
    throw std::invalid_argument(fmt::format("invalid environment variable name {:?}", key));
  }
  std::string entry;
  entry.reserve(key.size() + 1 + value.size());
  entry.append(key).append("=").append(value);
  const auto same_key = [key](const std::string& existing) {
    return existing.size() > key.size() && existing.compare(0, key.size(), key) == 0 &&
           existing[key.size()] == '=';
  };
  const auto found = std::find_if(env_.begin(), env_.end(), same_key);
  if (found == env_.end()) {
    env_.push_back(std::move(entry));
  } else {
    *found = std::move(entry);
    // An environment may name a variable twice; the child must see only the new value.
    env_.erase(std::remove_if(std::next(found), env_.end(), same_key), env_.end());
  }
  return *this;
}

Invocation& Invocation::current_dir(std::filesystem::path dir) {
  cwd_ = std::move(dir);
  return *this;
}

Invocation& Invocation::args(std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) {
    args_.emplace_back(text);
  }
  return *this;
}

Invocation& Invocation::args(std::span<const std::string> texts) {
  args_.insert(args_.end(), texts.begin(), texts.end());
  return *this;
}

Invocation& Invocation::arg(std::string_view text) {
  args_.emplace_back(text);
  return *this;
}

Invocation& Invocation::time_limit(std::chrono::milliseconds limit) {
  limit_ = std::max(limit, std::chrono::milliseconds::zero());
  return *this;
}

Invocation& Invocation::capture_cap(std::size_t bytes) {
  cap_ = bytes;
  return *this;
}

CapturedRun Invocation::run() const {
  using detail::DrainEnd;
  detail::Pipe in = detail::make_pipe();
  detail::Pipe out = detail::make_pipe();
  detail::Pipe err = detail::make_pipe();
  const detail::SpawnRequest request{program_,      args_,           env_,           cwd_,
                                     in.read.get(), out.write.get(), err.write.get()};
  detail::Child child(
      cleanup::track_new_process_group([&request] { return detail::spawn_child(request); }));
  // The child holds its own copies now. Closing the write end of stdin without writing gives
  // the program end of input at once; closing our copies of the output write ends lets the
  // pipes reach end of file when the program's side closes.
  in = detail::Pipe{};
  out.write.close();
  err.write.close();
  child.open_pidfd();
  detail::Drain drain(std::move(out.read), std::move(err.read), cap_);

  CapturedRun run;
  const auto started = std::chrono::steady_clock::now();
  const detail::Deadline deadline = detail::Deadline::after(limit_);
  DrainEnd end = drain.pump(deadline, child.pidfd());
  // The program's end, or the limit.
  run.elapsed = std::chrono::steady_clock::now() - started;
  if (end == DrainEnd::watched_ready) {
    // The program ended; what it or a background process of it still writes is read until
    // the pipes close, but never past the limit.
    end = drain.pump(deadline);
  }
  if (end == DrainEnd::deadline) {
    run.timed_out = true;
    detail::signal_group(child.pid(), SIGKILL);
    (void)detail::wait_for_end(child.pidfd(), kill_wait);
    drain.pump(detail::Deadline::after(drain_grace));
  }
  // The program has ended unless it outlived SIGKILL at the limit; then it is given a little
  // longer, and after that the run has no exit status.
  const std::optional<detail::ExitStatus> status = child.wait_exited(end_wait);
  run.exit_code = status ? status->code : std::nullopt;
  run.signal = status ? status->signal : std::nullopt;
  child.reap();
  run.peak_rss_kib = child.peak_rss_kib();

  detail::StreamCapture out_capture = drain.take_out();
  detail::StreamCapture err_capture = drain.take_err();
  run.out = std::move(out_capture.data);
  run.out_dropped = out_capture.dropped;
  run.err = std::move(err_capture.data);
  run.err_dropped = err_capture.dropped;
  return run;
}

}  // namespace runner
