// The line at the bottom of a terminal that names the running tests and their seconds so far.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness::detail {

/// Keeps one line below the results on a terminal: "3/6 done, running: NAME 12s, NAME 3s"
/// (seconds rounded), oldest first, fitted to the terminal's width so that it never wraps: names
/// are shortened first, each to the same length, so that every running test keeps its seconds.
/// The cursor stays on it; whatever else is written goes between clear() and draw().
class StatusLine {
 public:
  using Clock = std::chrono::steady_clock;

  /// `columns` is the terminal's width, 0 when unknown; `total` is how many tests the run starts.
  StatusLine(std::ostream& out, unsigned columns, std::size_t total)
      : out_(out), columns_(columns), total_(total) {}

  void started(std::string_view name, Clock::time_point at);
  /// A started test has failed and runs again (--retries): it shows as "NAME (try K)", with its
  /// seconds counted from its first start.
  void retrying(std::string_view name, std::size_t try_number);
  /// A started test has finished; it counts as done.
  void finished(std::string_view name);
  /// The same tests start again (a stress iteration): none is done or running.
  void restart();
  /// Draws the line as of `now`, over the one drawn before; nothing while no test runs.
  void draw(Clock::time_point now);
  /// Erases the drawn line and leaves the cursor at its start.
  void clear();

  /// Erases a line drawn on the terminal at standard output, writing to it directly; for the
  /// interrupt watcher, which ends the process while the main thread may be writing.
  static void erase_on_stdout() noexcept;

  /// The text of the line as of `now`, at most `columns` - 1 characters: names too long for that
  /// are cut to a common length ending in "~"; a line still too long is cut with "...".
  [[nodiscard]] std::string text(Clock::time_point now) const;

 private:
  std::ostream& out_;
  unsigned columns_;
  std::size_t total_;
  std::size_t done_ = 0;
  /// Each running test's name, as shown, and since when it runs.
  std::vector<std::pair<std::string, Clock::time_point>> running_;
  bool drawn_ = false;
};

}  // namespace harness::detail
