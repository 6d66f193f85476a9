// Cleanup on stop signals and at the end of the run: kill what runs left behind, remove homes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace cleanup {

/// Prepares the process for cleanup. Call it at the start of main, before any other thread
/// exists, so that every later thread inherits the blocked mask. Calling it again does nothing.
///
/// - Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT and starts a watcher thread that waits for them.
///   On one of them the watcher kills every tracked run's supervisor and what they leave, does what
///   clean_up_before_exit() does and ends the process with 128 + the signal number (130, 143,
///   129, 131). Another of them during that cleanup, once its first 250 ms have passed, ends the
///   process at once with the same status, after one line on standard error that names the homes
///   not yet removed.
/// - Ignores SIGPIPE: a reader of the suite's output that goes away (`| head`) must not kill the
///   suite mid-run, with runs under way and homes on disk. Writes to it fail with EPIPE instead.
///   Started programs still get default dispositions and an empty mask from the runner.
/// - Makes the process a child subreaper: what a run's supervisor leaves when it is killed (its
///   program's background processes) becomes a child of this process, rather than of init, so
///   kill_handed_over_processes() and clean_up_before_exit() can still find it.
void install_interrupt_cleanup();

/// Registers `report`, which the watcher calls with the signal number as the first thing it does
/// on a stop signal, so that a report of the run can still be written whole before the process
/// ends; it runs on the watcher's thread while tests may still be running. An empty function
/// removes it. Both wait for a call under way to finish, so that what `report` uses may go away
/// once it is removed. An exception from `report` is ignored.
void set_interrupt_report(std::function<void(int signo)> report);

/// Kills every child process still left (what a killed supervisor handed to this process), reaps
/// them, and removes again every directory ever tracked, since
/// such a process may have made one anew. Children of children that are handed over meanwhile are
/// killed too; the killing gives up after a few seconds on a process that will not die. Call it
/// once no runs are under way any more, at the end of main; it may be called again.
void clean_up_before_exit();

/// Decides the exit status at the end of main, after clean_up_before_exit(): returns `status`,
/// for main to return, and from then on a stop signal is taken off and ignored, so that the
/// process ends with the run's own status whenever a signal comes. When the watcher is handling
/// a stop signal already, this never returns: the process ends with 128 + that signal once its
/// cleanup is done.
int settle_exit_status(int status);

/// Sends SIGKILL to every tracked run's supervisor and process group now, and from then on to
/// each that track_new_supervisor or track_new_process_group starts, the moment it starts, so that
/// the runs under way and every run a test starts later end at once, as killed (a run whose
/// supervisor dies loses its program to the parent-death signal, and its runner kills what was
/// handed over); for a run of the suite that stops early (--fail-fast). The supervisors stay
/// tracked until their runs forget them.
void stop_process_groups();
/// Ends what stop_process_groups() began: processes started from now on run. Call it once the
/// runs it stopped have ended.
void resume_process_groups();

/// Calls `spawn`, which starts a run's supervisor (a child of this process that starts the
/// program and kills all the program leaves when the run ends) and returns its pid, or a negative
/// number when none started, while holding the registry, so that an interrupt cannot fall between
/// the start and the tracking. Returns what `spawn` returned. Once an interrupt is being handled,
/// this blocks until the process ends; after stop_process_groups(), the new supervisor is killed
/// before this returns.
pid_t track_new_supervisor(const std::function<pid_t()>& spawn);
/// Calls `spawn`, which starts a process of the suite's own (not a CLI run's) that leads a new
/// process group and returns its pid, while holding the registry, as track_new_supervisor does;
/// its whole group is killed on an interrupt and by stop_process_groups(), and it is never taken
/// for what a supervisor handed over.
pid_t track_new_process_group(const std::function<pid_t()>& spawn);
/// Stops tracking the group; call it before the group leader is reaped.
void forget_process_group(pid_t group);
/// Stops tracking the supervisor and calls `reap`, which reaps it (or leaves it, when it has not
/// ended), both while holding the registry: no kill of the registry's and no sweep of
/// handed-over processes meets its pid in between, when it could name another process.
void forget_supervisor(pid_t pid, const std::function<void()>& reap);
/// Kills and reaps every child of this process that is neither a tracked supervisor nor a tracked
/// group's leader: what a killed supervisor handed over (this process is a child subreaper), and
/// what those hand over meanwhile; for a few seconds at most. What is tracked is left alone.
void kill_handed_over_processes();

/// Calls `create`, which makes a directory and returns its path, while holding the registry, and
/// tracks that directory for removal on interrupt. Returns the path.
std::filesystem::path track_new_directory(const std::function<std::filesystem::path()>& create);
/// Gives the cleanup the open descriptor of the tracked directory `dir`, so that an interrupt (and
/// the cleanup at the end) also removes the directory where it was moved within its file system,
/// found through the descriptor, besides what stands at its path. `fd` must stay open until
/// forget_directory(dir) or keep_directory has returned.
void hold_directory(const std::filesystem::path& dir, int fd);
/// Marks the directory as removed; call it after remove_tree(), so that an interrupt during a
/// long removal still finishes it. clean_up_before_exit() removes the path once more.
void forget_directory(const std::filesystem::path& dir);

/// Keeps `dir`: the suite never removes it, not at the end of its test, not on an interrupt, not
/// at the end of the run and not in a later run's sweep of stale directories. For the later runs
/// it writes an empty marker file "<dir>.kept" beside it, without following a link or waiting
/// on a FIFO at that name. Returns "" when the marker is a regular file of this user, else why
/// not (this run still keeps the directory, a later run's sweep may not).
std::string keep_directory(const std::filesystem::path& dir);

}  // namespace cleanup
