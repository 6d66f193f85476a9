// Changes on disk that faulty modes make after the spool and the context file: odd spools, odd
// context files and drops taken away.
#pragma once

#include "run.hpp"

namespace scripted_zandle::effects {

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

/// Spools that a reader must stop reading in time or within its memory: a `messages` view over
/// an endless recursive query (both events among its first rows, the rest delivered, so the sort
/// never gets them all); views whose first row is "before the endless row" (or "... huge row",
/// "... big row") and whose second row takes forever to compute or is 500 MB long, computed as
/// it is read, or is big_row_size long, stored; the commune event comes after it.
void spool_endless_view(const Run& run);
void spool_endless_row(const Run& run);
void spool_huge_row(const Run& run);
void spool_big_row(const Run& run);

/// A `messages` view of many_rows empty bodies, more than the suite keeps, computed as they are
/// read, with the commune event after them.
void spool_many_rows(const Run& run);

/// Count of the empty bodies of spool_many_rows: one more than the suite's cap of a million.
inline constexpr std::size_t many_rows = 1'000'001;

/// Length of the big row of spool_big_row: within the suite's limit of 64 MiB per value, but
/// together with the row before it over its cap of 64 MiB on the bytes kept.
inline constexpr std::size_t big_row_size = (std::size_t{64} << 20) - 8;

/// Spools holding both events beside a file that a reader's SQLite could write to: a -shm, -wal
/// or -journal that is a second name (hard link) of a file outside the home; a database with a
/// second name in its inbox.
void spool_shm_hard_linked(const Run& run);
void spool_wal_hard_linked(const Run& run);
void spool_journal_hard_linked(const Run& run);
void spool_second_name(const Run& run);

/// A directory or a FIFO where the context file belongs.
void context_directory(const Run& run);
void context_fifo(const Run& run);

void delete_drops(const Run& run);
void delete_signoff_drop(const Run& run);
/// Moves each drop to "<drop>.taken".
void rename_drops(const Run& run);

}  // namespace scripted_zandle::effects
