// The run's side of --keep-homes: the choice for the length of a run.
#pragma once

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

}  // namespace harness::detail
