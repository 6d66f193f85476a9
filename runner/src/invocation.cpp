// The Invocation builder and run(): supervise, drain until the end or the limit, end the run.
#include "runner/invocation.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include "deadline.hpp"
#include "drain.hpp"
#include "fd.hpp"
#include "spawn.hpp"
#include "supervision.hpp"

extern "C" {
extern char** environ;
}

namespace runner {
namespace {

// Once every process of the run is dead, what the pipes still hold is read for at most this
// long: a process outside the run (one that another service started for it) could keep them
// open indefinitely.
constexpr std::chrono::milliseconds drain_grace{250};

// After the program's end: reads the output until both pipes have closed and no process of the
// run is left, or until `until`.
detail::DrainEnd wait_for_quiet(detail::Drain& drain, detail::Supervision& supervision,
                                const detail::Deadline& until) {
  while (true) {
    const bool watching = !supervision.tree_empty() && !supervision.gone();
    if (drain.streams_closed() && !watching) {
      return detail::DrainEnd::streams_closed;
    }
    const detail::DrainEnd end = drain.pump(until, watching ? supervision.report_fd() : -1);
    if (end == detail::DrainEnd::deadline) {
      return end;
    }
    if (end == detail::DrainEnd::watched_ready) {
      supervision.take_reports();
    }
  }
}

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

Invocation& Invocation::leak_timeout(std::chrono::milliseconds grace) {
  leak_timeout_ = std::max(grace, std::chrono::milliseconds::zero());
  return *this;
}

Invocation& Invocation::tracked_by(ChildTracker& tracker) noexcept {
  tracker_ = &tracker;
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
  const detail::ExecImage image(request);
  detail::Supervision supervision(image, *tracker_);
  // The supervisor holds its own copies now, and hands them to the program. Closing the write
  // end of stdin without writing gives the program end of input at once; closing our copies of
  // the output write ends lets the pipes reach end of file when the program's side closes.
  in = detail::Pipe{};
  out.write.close();
  err.write.close();
  detail::Drain drain(std::move(out.read), std::move(err.read), cap_);

  CapturedRun run;
  const auto started = std::chrono::steady_clock::now();
  const detail::Deadline deadline = detail::Deadline::after(limit_);
  DrainEnd end = DrainEnd::watched_ready;
  while (!supervision.program_over()) {
    end = drain.pump(deadline, supervision.report_fd());
    if (end != DrainEnd::watched_ready) {
      break;
    }
    supervision.take_reports();
  }
  // The program's end, or the limit.
  run.elapsed = std::chrono::steady_clock::now() - started;
  if (supervision.status() && end == DrainEnd::watched_ready) {
    // The program ended; what a background process of it still writes is read until the pipes
    // close (and, with a leak timeout, until nothing of the run is left), but never past the
    // limit.
    if (leak_timeout_) {
      end = wait_for_quiet(
          drain, supervision,
          detail::Deadline::earlier(deadline, detail::Deadline::after(leak_timeout_)));
      if (end == DrainEnd::deadline && !deadline.passed()) {
        run.leaked = true;
        run.leaked_output = !drain.streams_closed();
        end = DrainEnd::streams_closed;
      }
    } else {
      end = drain.pump(deadline);
    }
  }
  run.timed_out = end == DrainEnd::deadline;
  // Every process of the run dies now, in whatever session; then what the pipes still hold is
  // read, for a moment only: a process outside the run could keep them open.
  supervision.end();
  if (!drain.streams_closed()) {
    drain.pump(detail::Deadline::after(drain_grace));
  }
  const std::optional<detail::ExitStatus> status = supervision.status();
  run.exit_code = status ? status->code : std::nullopt;
  run.signal = status ? status->signal : std::nullopt;
  run.peak_rss_kib = supervision.peak_rss_kib();

  detail::StreamCapture out_capture = drain.take_out();
  detail::StreamCapture err_capture = drain.take_err();
  run.out = std::move(out_capture.data);
  run.out_dropped = out_capture.dropped;
  run.err = std::move(err_capture.data);
  run.err_dropped = err_capture.dropped;
  return run;
}

}  // namespace runner
