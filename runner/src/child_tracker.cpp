// The tracker of runs given none.
#include "runner/child_tracker.hpp"

namespace runner {
namespace {

class Untracked final : public ChildTracker {
 public:
  pid_t track_new_supervisor(const std::function<pid_t()>& start) override { return start(); }
  void forget_supervisor(pid_t /*pid*/, const std::function<void()>& reap) override { reap(); }
  void kill_handed_over_processes() override {}
};

}  // namespace

ChildTracker& untracked() noexcept {
  static Untracked tracker;
  return tracker;
}

}  // namespace runner
