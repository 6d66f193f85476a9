// Cleanup on SIGINT and SIGTERM: kill the process groups of runs under way, remove temp homes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace cleanup {

/// Blocks SIGINT and SIGTERM in the calling thread and starts a watcher thread that waits for
/// them. Call it at the start of main, before any other thread exists, so that every later thread
/// inherits the blocked mask. On a signal the watcher kills every tracked process group, removes
/// every tracked directory and ends the process with 128 + the signal number (130, 143).
/// Calling it again does nothing.
void install_interrupt_cleanup();

/// Calls `spawn`, which starts a process that leads a new process group and returns its pid,
/// while holding the registry, so that an interrupt cannot fall between the start and the
/// tracking. Returns that pid. Once an interrupt is being handled, this blocks until the process
/// ends.
pid_t track_new_process_group(const std::function<pid_t()>& spawn);
/// Stops tracking the group; call it before the group leader is reaped.
void forget_process_group(pid_t group);

/// Calls `create`, which makes a directory and returns its path, while holding the registry, and
/// tracks that directory for removal on interrupt. Returns the path.
std::filesystem::path track_new_directory(const std::function<std::filesystem::path()>& create);
/// Stops tracking the directory; call it before removing the directory.
void forget_directory(const std::filesystem::path& dir);

/// Removes `dir` and everything below it without following any symbolic link: a link is removed
/// as the link itself. Directories that deny access are opened up first. Returns false when
/// something could not be removed.
bool remove_tree(const std::filesystem::path& dir) noexcept;

}  // namespace cleanup
