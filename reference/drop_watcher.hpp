// Waiting for changes in a working directory's drop directory, a stop signal or a deadline.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "unique_fd.hpp"

namespace reference {

/// Why DropWatcher::wait returned.
enum class Wake {
  drops_changed,   ///< see DropChanges
  deadline,        ///< the deadline passed
  stop_requested,  ///< the stop descriptor became readable
};

/// What changed in <work>/.claude since the last wake.
struct DropChanges {
  /// Names of files whose writes completed: closed after writing, moved in, or touched.
  std::set<std::string> completed;
  /// The directory was created or replaced, or events were lost: any file in it may have
  /// changed, and one may still be being written.
  bool rescan = false;
};

struct WakeUp {
  Wake reason;
  DropChanges changes;  ///< for Wake::drops_changed
};

/// Watches <work>/.claude with inotify, and <work> itself so that a .claude created (or
/// replaced) later is picked up. Blocks in poll(2): no busy loop and no periodic wake-ups.
class DropWatcher {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  /// Throws std::system_error when inotify or the watch on `work_dir` cannot be set up.
  explicit DropWatcher(const std::filesystem::path& work_dir);

  /// Blocks until a change in the drop directory, `stop_fd` readable, or `deadline` (none:
  /// unbounded). Throws std::system_error when polling or reading inotify fails.
  WakeUp wait(Deadline deadline, int stop_fd);

 private:
  /// (Re)installs the watch on the drop directory; true when it now exists and is watched.
  bool watch_drop_dir();
  /// Reads every queued event into `changes`.
  void drain_events(DropChanges& changes);

  std::filesystem::path drop_dir_;
  UniqueFd inotify_;
  int work_watch_ = -1;
  int drop_watch_ = -1;
};

}  // namespace reference
