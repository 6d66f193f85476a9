// A VFS that is SQLite's default one except that it takes a database's name as given.
#include "confined_sqlite.hpp"

#include <cstring>
#include <mutex>

#include <sqlite3.h>

namespace suite {

namespace {

// The name must be absolute, which /proc/self/fd/... is; it is never resolved through links.
int name_as_given(sqlite3_vfs* /*vfs*/, const char* name, int out_size, char* out) {
  const std::size_t size = std::strlen(name);
  if (name[0] != '/' || size + 1 > static_cast<std::size_t>(out_size)) {
    return SQLITE_CANTOPEN;
  }
  std::memcpy(out, name, size + 1);
  return SQLITE_OK;
}

const char* confined_vfs() {
  static sqlite3_vfs vfs{};
  static std::once_flag registered;
  static bool usable = false;
  std::call_once(registered, [] {
    const sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (base == nullptr) {
      return;
    }
    vfs = *base;
    vfs.zName = "file_drop_integration-confined";
    vfs.pNext = nullptr;
    vfs.xFullPathname = name_as_given;
    usable = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  });
  return usable ? vfs.zName : nullptr;
}

}  // namespace

int open_in_directory(int dir, const std::string& name, int flags, SqliteConnection& db) {
  const char* vfs = confined_vfs();
  if (vfs == nullptr) {
    return SQLITE_CANTOPEN;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(dir) + "/" + name;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOFOLLOW, vfs);
  db.reset(raw);
  return rc;
}

}  // namespace suite
