// Starting the program: its own session and group, pipes as 0/1/2, nothing else, ends with the
// suite.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace runner::detail {

/// Everything the child is started from.
struct SpawnRequest {
  const std::filesystem::path& program;
  const std::vector<std::string>& args;
  const std::vector<std::string>& env;
  const std::optional<std::filesystem::path>& cwd;
  /// Descriptors that become the child's standard input, output and error.
  int stdin_fd;
  int stdout_fd;
  int stderr_fd;
};

/// Starts the program as the leader of a new session and process group, without a controlling
/// terminal, with an empty signal mask and
/// default signal dispositions, killed by the kernel when the calling thread ends (so when the
/// suite is killed), and returns its pid. Throws RunError naming the program (and
/// the working directory, if set) with the OS error when it cannot be started.
pid_t spawn_child(const SpawnRequest& request);

}  // namespace runner::detail
