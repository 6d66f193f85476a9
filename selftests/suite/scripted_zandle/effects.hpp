// Changes on disk that faulty modes make after the spool and the context file: odd spools, odd
// context files and drops taken away.
#pragma once

#include "run.hpp"

namespace scripted::effects {

// Spools that hold no readable undelivered body, though most of them hold both events.
void spool_empty_file(const Run& run);
void spool_not_a_database(const Run& run);
void spool_without_messages_table(const Run& run);
void spool_without_delivered_column(const Run& run);
void spool_without_id_column(const Run& run);
void spool_directory(const Run& run);
void spool_fifo(const Run& run);

/// A messages table whose ids are not its row order: "third" (30), "first" (10), a row with
/// delivered 2, "second" (20).
void spool_ids_out_of_order(const Run& run);
/// A messages table without type affinity on body: NULL, an integer, a real, then "kept".
void spool_non_text_bodies(const Run& run);

/// A directory or a FIFO where the context file belongs.
void context_directory(const Run& run);
void context_fifo(const Run& run);

void delete_drops(const Run& run);
void delete_signoff_drop(const Run& run);
/// Moves each drop to "<drop>.taken".
void rename_drops(const Run& run);

}  // namespace scripted::effects
