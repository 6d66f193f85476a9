// A directory the clean-up tracks, from its making until the end of the run.
#pragma once

#include <filesystem>

namespace cleanup::detail {

struct TrackedDir {
  enum class State {
    /// May still hold something: removed on an interrupt and at the end.
    live,
    /// Removed by its owner; removed again at the end, since a stray process could make it anew.
    removed,
    /// Kept on request: nothing here removes it.
    kept,
  };

  std::filesystem::path path;
  /// While its owner holds it open: the descriptor that finds it where it was moved; else -1.
  int held_fd = -1;
  State state = State::live;
};

}  // namespace cleanup::detail
