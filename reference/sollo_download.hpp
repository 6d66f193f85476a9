// The context download: `zandle live sollo-download <agent>`.
#pragma once

#include <string>

namespace reference {

struct DownloadOptions {
  std::string agent;  ///< already validated
};

/// Renders the agent's pending drops (commune first, then signoff) from ./.claude, writes the
/// text atomically to the agent's context file and then to standard output. Without pending
/// drops the context file is replaced by an empty one and nothing is printed. Returns the exit
/// code; throws std::exception for errors, which the caller reports.
int run_sollo_download(const DownloadOptions& options);

}  // namespace reference
