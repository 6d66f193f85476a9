// The listener: drops in ./.claude become file_drop events in the agent's spool.
#include "listen.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "drop_watcher.hpp"
#include "drops.hpp"
#include "event_body.hpp"
#include "exit_codes.hpp"
#include "os_error.hpp"
#include "private_dirs.hpp"
#include "stop_signals.hpp"
#include "store/spool.hpp"
#include "timestamp.hpp"
#include "vrk_home.hpp"

namespace reference {

namespace {

using Clock = std::chrono::steady_clock;

store::DropWrite write_of(const Drop& drop) {
  return {drop.path.string(), drop.mtime.tv_sec, drop.mtime.tv_nsec, drop.size};
}

bool same_write(const store::DropWrite& a, const store::DropWrite& b) {
  return a.path == b.path && a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec &&
         a.size == b.size;
}

DropWatcher::Deadline deadline_after(Clock::time_point start,
                                     const std::optional<std::chrono::nanoseconds>& delay) {
  if (!delay) {
    return std::nullopt;
  }
  return start + std::chrono::duration_cast<Clock::duration>(*delay);
}

DropWatcher::Deadline earliest(const DropWatcher::Deadline& a, const DropWatcher::Deadline& b) {
  if (!a || !b) {
    return a ? a : b;
  }
  return std::min(*a, *b);
}

// What the listener knows between scans: when it started and which writes it has handled.
class Listener {
 public:
  Listener(const ListenOptions& options, timespec start, std::filesystem::path work_dir,
           store::Spool& spool)
      : options_(options), start_(start), work_dir_(std::move(work_dir)), spool_(spool) {}

  /// The first look at both drops, right after the start.
  bool scan_at_start() { return scan(nullptr); }
  /// Looks at the drops that `changes` may concern, commune first; true when a live signoff
  /// ends the listener.
  bool scan(const DropChanges& changes) { return scan(&changes); }

 private:
  bool scan(const DropChanges* changes) {
    take_commune(changes);
    return take_signoff(changes);
  }

  // At the first look (no changes) the drop whatever it holds; later only when the changes
  // concern it.
  std::optional<Drop> read(DropKind kind, const DropChanges* changes) const {
    const std::filesystem::path path = drop_path(work_dir_, options_.agent, kind);
    // Only an event tells that a write of this drop has completed: the first look and a rescan
    // find files in whatever state their writers have left them so far.
    const bool completed =
        changes != nullptr && changes->completed.contains(path.filename().string());
    if (changes != nullptr && !completed && !changes->rescan) {
      return std::nullopt;
    }
    try {
      auto drop = read_drop(path);
      // Found without a completed write, an empty drop is most likely one whose writer has
      // created or truncated it and not yet written it. The watch is in place before the first
      // look, so its completed write wakes us again.
      if (drop && drop->size == 0 && !completed) {
        return std::nullopt;
      }
      return drop;
    } catch (const std::system_error& error) {
      // A drop that cannot be read now may be readable after its next write.
      fmt::print(stderr, "zandle: skipping {} drop: {}\n", kind_name(kind), error.what());
      return std::nullopt;
    }
  }

  void record(DropKind kind, const Drop& drop) {
    const auto id =
        spool_.add_drop_event(write_of(drop), file_drop_event_body(options_.agent, kind, drop));
    if (id) {
      fmt::print(stderr, "file_drop {} event {} added to {} from {}\n", kind_name(kind), *id,
                 inbox_name(options_.agent), drop.path.string());
    } else {
      fmt::print(stderr, "file_drop {} write of {} (written {}) is already in {}; not added\n",
                 kind_name(kind), drop.path.string(), rfc3339_utc(drop.mtime),
                 inbox_name(options_.agent));
    }
  }

  void take_commune(const DropChanges* changes) {
    const auto drop = read(DropKind::commune, changes);
    if (!drop || (last_commune_ && same_write(*last_commune_, write_of(*drop)))) {
      return;
    }
    last_commune_ = write_of(*drop);
    record(DropKind::commune, *drop);
  }

  bool take_signoff(const DropChanges* changes) {
    const auto drop = read(DropKind::signoff, changes);
    if (!drop) {
      return false;
    }
    if (is_before(drop->mtime, start_)) {
      if (!last_stale_signoff_ || !same_write(*last_stale_signoff_, write_of(*drop))) {
        last_stale_signoff_ = write_of(*drop);
        fmt::print(stderr,
                   "{}{} {} was written {}, before this listener started at {}; it is ignored "
                   "until it is written again\n",
                   changes == nullptr ? "INIT-STALE-SIGNOFF:" : "STALE-SIGNOFF:", options_.agent,
                   drop->path.string(), rfc3339_utc(drop->mtime), rfc3339_utc(start_));
      }
      return false;
    }
    record(DropKind::signoff, *drop);
    fmt::print(stderr, "signoff dropped: {} ({} written {})\n", options_.agent, drop->path.string(),
               rfc3339_utc(drop->mtime));
    return true;
  }

  const ListenOptions& options_;
  timespec start_;
  std::filesystem::path work_dir_;
  store::Spool& spool_;
  std::optional<store::DropWrite> last_commune_;
  std::optional<store::DropWrite> last_stale_signoff_;
};

// The end line is the listener's one output on stdout: when it cannot be written, the run is a
// failure, whatever end it reached.
int print_end_line(std::string_view line, int code) {
  fmt::print(stdout, "{}\n", line);
  if (std::fflush(stdout) != 0) {
    throw_errno("cannot write to standard output");
  }
  return code;
}

}  // namespace

int run_listen(const ListenOptions& options) {
  // Taken first, from the clock that stamps files, so that a drop written at any moment after
  // the start can never look older than the start.
  const timespec start = coarse_now();
  const Clock::time_point started = Clock::now();
  const StopSignals stop;
  // Watching from right after the start: a drop that the first look finds empty, with its write
  // still to come, wakes the listener when that write completes. An empty drop written and
  // closed before the watch is in place is only taken at its next write, so the watch comes
  // before the slow opening of the spool.
  const std::filesystem::path work_dir = std::filesystem::current_path();
  DropWatcher watcher(work_dir);

  const std::filesystem::path home = vrk_home_from_environment();
  const std::filesystem::path spool_file = spool_path(home, options.agent);
  if (options.setup) {
    create_private_dirs(spool_file.parent_path());
  }
  store::Spool spool(spool_file, options.setup ? store::SpoolCreation::create_if_missing
                                               : store::SpoolCreation::must_exist);

  fmt::print(stderr, "listening for drops of {} in {} (inbox {})\n", options.agent,
             drop_dir(work_dir).string(), inbox_name(options.agent));

  Listener listener(options, start, work_dir, spool);
  if (listener.scan_at_start()) {
    return exit_codes::success;
  }
  const auto timeout_at = deadline_after(started, options.timeout);
  const auto next_end = earliest(timeout_at, deadline_after(started, options.pulse_interval));
  for (;;) {
    const WakeUp wake = watcher.wait(next_end, stop.fd());
    switch (wake.reason) {
      case Wake::drops_changed:
        if (listener.scan(wake.changes)) {
          return exit_codes::success;
        }
        break;
      case Wake::deadline:
        // At equal deadlines the timeout wins: it is the harder limit.
        if (timeout_at && *timeout_at == *next_end) {
          fmt::print(stderr, "listener timed out without a signoff\n");
          return print_end_line("TIMEOUT", exit_codes::listen_timeout);
        }
        return print_end_line("PULSE_TRIGGER", exit_codes::success);
      case Wake::stop_requested:
        if (const int signal = stop.take(); signal != 0) {
          fmt::print(stderr, "listener stopped by SIG{}\n", ::sigabbrev_np(signal));
          return exit_codes::signal_base + signal;
        }
        break;
    }
  }
}

}  // namespace reference
