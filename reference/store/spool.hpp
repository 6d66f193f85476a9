// An inbox's spool: the SQLite database of its messages and of the drop writes already turned
// into messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite.hpp"

namespace reference::store {

/// One write of a drop file, as far as the spool tells writes apart: the file and its
/// modification time and size at the time it was read.
struct DropWrite {
  std::string path;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  std::int64_t size = 0;
};

/// Whether opening a spool may create it.
enum class SpoolCreation { must_exist, create_if_missing };

/// The spool of one inbox. The schema is ensured on every open; the file itself, and the
/// directories above it, are only created with SpoolCreation::create_if_missing.
class Spool {
 public:
  /// Opens (or creates) the spool at `path`, switches it to WAL and ensures the schema.
  /// Throws std::runtime_error (or SqliteError) with a message that names the path.
  Spool(const std::filesystem::path& path, SpoolCreation creation);

  /// Adds `body` as an undelivered message for `write`, unless that write has already been
  /// recorded, atomically with the record of the write. Returns the new message id, or nothing
  /// when the write was already in the spool.
  std::optional<std::int64_t> add_drop_event(const DropWrite& write, std::string_view body);

 private:
  Database db_;
};

}  // namespace reference::store
