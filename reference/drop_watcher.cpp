// Waiting for drop changes, a stop signal or a deadline, with inotify and poll(2).
#include "drop_watcher.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "drops.hpp"
#include "os_error.hpp"

namespace reference {

namespace {

// Only completed writes count: a file is read after close or rename, never half-written on
// IN_CREATE or IN_MODIFY. IN_ATTRIB covers `touch` and other time changes.
constexpr std::uint32_t drop_events =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t work_events = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

// Milliseconds for poll(2), rounded up so that the wait never ends before the deadline and
// then spins; capped to what poll takes (the caller simply waits again).
int poll_timeout(const DropWatcher::Deadline& deadline) {
  if (!deadline) {
    return -1;
  }
  const auto left = *deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) {
    return 0;
  }
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(ms, INT_MAX));
}

}  // namespace

DropWatcher::DropWatcher(const std::filesystem::path& work_dir)
    : drop_dir_(drop_dir(work_dir)), inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (!inotify_) {
    throw_errno("cannot set up inotify");
  }
  work_watch_ = ::inotify_add_watch(inotify_.get(), work_dir.c_str(), work_events);
  if (work_watch_ < 0) {
    throw_errno("cannot watch the working directory {}", work_dir.string());
  }
  watch_drop_dir();
}

bool DropWatcher::watch_drop_dir() {
  const int watch = ::inotify_add_watch(inotify_.get(), drop_dir_.c_str(), drop_events);
  if (watch < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return false;
    }
    throw_errno("cannot watch {}", drop_dir_.string());
  }
  if (drop_watch_ >= 0 && drop_watch_ != watch) {
    ::inotify_rm_watch(inotify_.get(), drop_watch_);  // the old directory was moved away
  }
  drop_watch_ = watch;
  return true;
}

void DropWatcher::drain_events(DropChanges& changes) {
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno != EAGAIN) {
        throw_errno("cannot read inotify events");
      }
      return;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name_start = buffer + at + sizeof event;
      const std::string_view name(name_start, ::strnlen(name_start, event.len));
      at += sizeof event + event.len;

      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        watch_drop_dir();
        changes.rescan = true;  // events were lost
      } else if (event.wd == work_watch_) {
        if (name == drop_dir_.filename().native() && watch_drop_dir()) {
          changes.rescan = true;  // a new .claude may already hold drops
        }
      } else if (event.wd == drop_watch_) {
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
          ::inotify_rm_watch(inotify_.get(), drop_watch_);
          drop_watch_ = -1;
          changes.rescan = watch_drop_dir() || changes.rescan;
        } else if (!name.empty()) {
          changes.completed.emplace(name);
        }
      }
    }
  }
}

WakeUp DropWatcher::wait(Deadline deadline, int stop_fd) {
  for (;;) {
    pollfd fds[2] = {{stop_fd, POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, poll_timeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw_errno("cannot wait for drop changes");
    }
    if ((fds[0].revents & POLLIN) != 0) {
      return {Wake::stop_requested, {}};
    }
    if ((fds[1].revents & POLLIN) != 0) {
      DropChanges changes;
      drain_events(changes);
      if (changes.rescan || !changes.completed.empty()) {
        return {Wake::drops_changed, std::move(changes)};
      }
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      return {Wake::deadline, {}};
    }
  }
}

}  // namespace reference
