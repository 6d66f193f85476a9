// The interrupt clean-up as what tracks the runs of a program: the runs it starts end with it.
#include "interrupt_tracker.hpp"

#include "cleanup/interrupt.hpp"

namespace suite {
namespace {

class InterruptTracker final : public runner::ChildTracker {
 public:
  pid_t track_new_supervisor(const std::function<pid_t()>& start) override {
    return cleanup::track_new_supervisor(start);
  }
  void forget_supervisor(pid_t pid, const std::function<void()>& reap) override {
    cleanup::forget_supervisor(pid, reap);
  }
  void kill_handed_over_processes() override { cleanup::kill_handed_over_processes(); }
};

}  // namespace

runner::ChildTracker& interrupt_tracker() noexcept {
  static InterruptTracker tracker;
  return tracker;
}

}  // namespace suite
