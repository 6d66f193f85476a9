// A fixed instant on the steady clock, asked for the time left as a poll() timeout.
#pragma once

#include <chrono>
#include <optional>

namespace runner::detail {

/// The end of a wait, fixed once; an absent limit makes the wait unbounded.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  /// `limit` from now, or unbounded when `limit` is absent.
  static Deadline after(std::optional<std::chrono::milliseconds> limit) {
    const Clock::time_point now = Clock::now();
    // A limit beyond what the clock can count to is treated as unbounded, since adding it would
    // overflow.
    if (!limit || *limit >= std::chrono::duration_cast<std::chrono::milliseconds>(
                                Clock::time_point::max() - now)) {
      return Deadline(std::nullopt);
    }
    return Deadline(now + *limit);
  }

  /// The one of the two that ends first.
  static Deadline earlier(const Deadline& a, const Deadline& b) {
    if (!a.end_) {
      return b;
    }
    return b.end_ && *b.end_ < *a.end_ ? b : a;
  }

  bool passed() const { return end_ && Clock::now() >= *end_; }

  /// Milliseconds left for poll(): -1 without an end, 0 once passed, otherwise rounded up so
  /// that a wait never wakes just before the end and spins.
  int poll_timeout() const {
    if (!end_) {
      return -1;
    }
    const auto left = *end_ - Clock::now();
    if (left <= Clock::duration::zero()) {
      return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    constexpr std::chrono::milliseconds::rep most = 1 << 30;
    return static_cast<int>(ms < most ? ms : most);
  }

 private:
  explicit Deadline(std::optional<Clock::time_point> end) : end_(end) {}

  std::optional<Clock::time_point> end_;
};

}  // namespace runner::detail
