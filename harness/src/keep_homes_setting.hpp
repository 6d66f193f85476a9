// The run's side of --keep-homes: the choice for the length of a run, and the homes tests kept.
#pragma once

#include <string>
#include <vector>

#include "harness/keep_homes.hpp"

namespace harness::detail {

/// Makes keep_homes() return `keep` while it lives; set it before the first test starts.
class KeepHomesScope {
 public:
  explicit KeepHomesScope(KeepHomes keep) noexcept;
  ~KeepHomesScope();
  KeepHomesScope(const KeepHomesScope&) = delete;
  KeepHomesScope& operator=(const KeepHomesScope&) = delete;
};

/// The paths that report_kept_home recorded on this thread since the last call, in order; clears
/// them.
std::vector<std::string> take_kept_homes() noexcept;
/// What report_home_left() was told on this thread since the last call, in order.
std::vector<std::string> take_homes_left() noexcept;

}  // namespace harness::detail
