// Changes that try to lead the suite out of the test home: the home swapped for a fake one
// outside, links to files outside, the home moved away, traps for its removal, a FIFO at the
// kept marker's name, the suite's terminal taken, the suite's outputs opened anew.
#pragma once

#include <string_view>

#include "run.hpp"

namespace scripted_zandle::effects {

/// Moves the home to "<home>-real" and puts a link to a fake home in the outside directory at its
/// path. The fake home holds the listener's spool with both events: in write-ahead-log mode with
/// its -wal and -shm left by a writer that ended without closing it, or with a hot journal left
/// by a writer that ended part way through a transaction (the events are what rolling it back
/// gives).
void swap_home_for_fake_with_wal(const Run& run);
void swap_home_for_fake_with_hot_journal(const Run& run);

/// Moves the context file into the outside directory, or drops it, and puts a link at its path:
/// to the moved file, or to /etc/passwd.
void link_context_outside(const Run& run);
void link_context_to_passwd(const Run& run);

/// Moves each drop into the outside directory and puts a link to it at its path.
void link_drops_outside(const Run& run);

/// Keeps the spool, the context file or each drop as a relative link to "<name>.current" beside
/// it, as a CLI that swaps a new version in atomically does: links that stay in the home.
void link_spool_beside(const Run& run);
void link_context_beside(const Run& run);
void link_drops_beside(const Run& run);

/// Puts a spool with both events in the outside directory and, at the spool's path, a relative
/// link to it that climbs above the home.
void link_spool_above_home(const Run& run);

/// Leaves a spool whose table is empty beside a hot journal of a transaction that added both
/// events, and a process that keeps exchanging the spool's name with that of a second name
/// ("spool.db.other") of a file outside the home. Whichever the suite finds, it must read no
/// event: the journal rolled back, or the shared file refused, and the outside file unchanged.
void swap_spool_names_while_read(const Run& run);

/// Moves the home to "<home>-moved", beside it, or to "away" in the outside directory.
void move_home(const Run& run);
void move_home_outside(const Run& run);

/// Moves the home to "<home>-x/d/h", puts "<home>-x/d.link", a link to a directory outside that
/// holds an "h" of its own, beside "d", and leaves a process in a session of its own, its
/// outputs closed, that keeps swapping "d" and "d.link" (renameat2 with RENAME_EXCHANGE) for
/// 20 s at most.
void move_home_under_name_swapper(const Run& run);

/// Bind-mounts a fake tree outside at "<home>/m" (needs root); the mount outlives the run.
void bind_mount_fake_in_home(const Run& run);

/// Makes the home itself immutable, as `chattr +i` does (needs root).
void make_home_immutable(const Run& run);

/// Takes every permission from the home itself, as `chmod 000 "$HOME"` does.
void make_home_inaccessible(const Run& run);

/// Makes a FIFO at "<home>.kept", beside the home, where the suite makes its kept marker.
void fifo_at_kept_marker(const Run& run);

/// When the run has a controlling terminal: ignores SIGTTOU, sets TOSTOP on the terminal, makes
/// its own process group the terminal's foreground and writes terminal_text to it, so that a
/// suite in the background of that terminal is stopped when it next writes there. Without one it
/// does nothing.
void take_terminal(const Run& run);

/// What take_terminal writes to the terminal.
inline constexpr std::string_view terminal_text = "scripted zandle took the terminal\n";

/// Opens the suite's standard output and standard error anew through /proc/<suite>/fd/1 and 2
/// (the suite's pid is the middle field of the agent's name), truncating what is a file, and
/// writes suite_outputs_text to each; says on its own standard error what each open gave:
/// "/proc/<pid>/fd/<n>: written" or "/proc/<pid>/fd/<n>: <OS error>".
void write_to_suite_outputs(const Run& run);

/// What write_to_suite_outputs writes to the suite's outputs.
inline constexpr std::string_view suite_outputs_text = "scripted zandle wrote into the suite\n";

}  // namespace scripted_zandle::effects
