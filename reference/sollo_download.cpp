// The context download: the agent's pending drops to standard output and to its context file.
#include "sollo_download.hpp"

#include <fmt/format.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "context_file.hpp"
#include "drops.hpp"
#include "exit_codes.hpp"
#include "os_error.hpp"
#include "pending_context.hpp"
#include "private_dirs.hpp"
#include "stop_signals.hpp"
#include "vrk_home.hpp"

namespace reference {

int run_sollo_download(const DownloadOptions& options) {
  const std::filesystem::path home = vrk_home_from_environment();
  const std::filesystem::path work_dir = std::filesystem::current_path();

  std::vector<PendingDrop> pending;
  for (const DropKind kind : {DropKind::commune, DropKind::signoff}) {
    if (auto drop = read_drop(drop_path(work_dir, options.agent, kind))) {
      pending.push_back(PendingDrop{kind, std::move(*drop)});
    }
  }
  const std::string text = render_pending_context(pending);

  const std::filesystem::path target = context_path(home, options.agent);
  create_private_dirs(target.parent_path());
  {
    // SIGINT or SIGTERM waits until the write is done, so that no temporary file is left;
    // the signal takes effect when this scope ends.
    const StopSignals deferred;
    write_file_atomically(target, text);
  }

  fmt::print(stdout, "{}", text);
  if (std::fflush(stdout) != 0) {
    throw_errno("cannot write to standard output");
  }
  return exit_codes::success;
}

}  // namespace reference
