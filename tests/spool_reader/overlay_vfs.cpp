// The overlay VFS: reads come from the written blocks, then from the read-only descriptor; writes
// go to blocks of private memory.
#include "overlay_vfs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <sqlite3.h>

namespace spool_reader {

namespace {

constexpr sqlite3_int64 block_size = 4096;

// Where SQLite's own VFS takes its locks in a database file, so that this reader waits for a
// writer of the CLI's as SQLite's readers do: a shared lock on its range while the pending byte
// is held for reading, and the reserved byte checked for a writer.
constexpr off_t pending_byte = 0x40000000;
constexpr off_t reserved_byte = pending_byte + 1;
constexpr off_t shared_first = pending_byte + 2;
constexpr off_t shared_size = 510;

// Sets (or, with F_GETLK, tests for) a lock of `type` on [start, start + length) of `fd`.
bool posix_lock(int fd, int command, short type, off_t start, off_t length, bool* held = nullptr) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  if (::fcntl(fd, command, &lock) != 0) {
    return false;
  }
  if (held != nullptr) {
    *held = lock.l_type != F_UNLCK;
  }
  return true;
}

struct FreeBlock {
  void operator()(unsigned char* block) const noexcept { sqlite3_free(block); }
};
using Block = std::unique_ptr<unsigned char, FreeBlock>;

// One file's content: the bytes on disk below `backed_size` that were never written, overlaid by
// the written blocks, and zeros past both up to `size`. Until SQLite changes it, a file on disk
// is taken as it stands: its size as it is now, and gone once its last name is (a writer of the
// CLI's that commits deletes its journal), as SQLite's own VFS would see it.
class Content {
 public:
  Content() = default;
  explicit Content(int fd) : fd_(fd) { refresh(); }

  bool exists() noexcept {
    refresh();
    return exists_;
  }

  // A lock as SQLite asks for it. The file on disk is only read, so a shared lock is taken on it
  // and a higher one is granted here when no other process holds a write lock there (a writer
  // of the CLI's that is still at work).
  int lock(int level) const noexcept {
    if (fd_ < 0) {
      return SQLITE_OK;
    }
    if (level == SQLITE_LOCK_SHARED) {
      if (!posix_lock(fd_, F_SETLK, F_RDLCK, pending_byte, 1)) {
        return SQLITE_BUSY;
      }
      const bool shared = posix_lock(fd_, F_SETLK, F_RDLCK, shared_first, shared_size);
      (void)posix_lock(fd_, F_SETLK, F_UNLCK, pending_byte, 1);
      return shared ? SQLITE_OK : SQLITE_BUSY;
    }
    bool written = false;
    if (!posix_lock(fd_, F_GETLK, F_RDLCK, pending_byte, shared_first + shared_size - pending_byte,
                    &written)) {
      return SQLITE_IOERR_LOCK;
    }
    return written ? SQLITE_BUSY : SQLITE_OK;
  }

  int unlock(int level) const noexcept {
    if (fd_ >= 0 && level == SQLITE_LOCK_NONE) {
      (void)posix_lock(fd_, F_SETLK, F_UNLCK, pending_byte,
                       shared_first + shared_size - pending_byte);
    }
    return SQLITE_OK;
  }

  // Whether another process holds the reserved lock: then a journal beside the file is that of
  // a transaction under way, not one to roll back.
  int reserved_elsewhere(int* reserved) const noexcept {
    bool held = false;
    if (fd_ >= 0 && !posix_lock(fd_, F_GETLK, F_WRLCK, reserved_byte, 1, &held)) {
      return SQLITE_IOERR_CHECKRESERVEDLOCK;
    }
    *reserved = held ? 1 : 0;
    return SQLITE_OK;
  }
  sqlite3_int64 size() noexcept {
    refresh();
    return size_;
  }

  void create() noexcept {
    changed_ = true;
    exists_ = true;
  }

  void remove() noexcept {
    changed_ = true;
    exists_ = false;
    truncate(0);
  }

  void truncate(sqlite3_int64 size) noexcept {
    changed_ = true;
    backed_size_ = std::min(backed_size_, size);
    blocks_.erase(blocks_.lower_bound((size + block_size - 1) / block_size), blocks_.end());
    if (size % block_size != 0) {
      const auto last = blocks_.find(size / block_size);
      if (last != blocks_.end()) {
        const sqlite3_int64 kept = size % block_size;
        std::memset(last->second.get() + kept, 0, static_cast<std::size_t>(block_size - kept));
      }
    }
    size_ = size;
  }

  // SQLITE_OK, or SQLITE_IOERR_SHORT_READ with the rest zero-filled, or an I/O error.
  int read(unsigned char* out, sqlite3_int64 amount, sqlite3_int64 offset) const noexcept {
    const sqlite3_int64 end = offset + amount;
    const sqlite3_int64 available = std::clamp<sqlite3_int64>(size_ - offset, 0, amount);
    std::memset(out + available, 0, static_cast<std::size_t>(amount - available));
    for (sqlite3_int64 at = offset; at < offset + available;) {
      const sqlite3_int64 index = at / block_size;
      const sqlite3_int64 in_block = at % block_size;
      const sqlite3_int64 piece = std::min(block_size - in_block, offset + available - at);
      unsigned char* to = out + (at - offset);
      if (const auto found = blocks_.find(index); found != blocks_.end()) {
        std::memcpy(to, found->second.get() + in_block, static_cast<std::size_t>(piece));
      } else if (!read_backed(to, piece, at)) {
        return SQLITE_IOERR_READ;
      }
      at += piece;
    }
    return offset + available < end ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
  }

  int write(const unsigned char* in, sqlite3_int64 amount, sqlite3_int64 offset) noexcept {
    refresh();
    changed_ = true;
    for (sqlite3_int64 at = offset; at < offset + amount;) {
      const sqlite3_int64 index = at / block_size;
      const sqlite3_int64 in_block = at % block_size;
      const sqlite3_int64 piece = std::min(block_size - in_block, offset + amount - at);
      unsigned char* block = block_at(index);
      if (block == nullptr) {
        return SQLITE_IOERR_NOMEM;
      }
      std::memcpy(block + in_block, in + (at - offset), static_cast<std::size_t>(piece));
      at += piece;
    }
    size_ = std::max(size_, offset + amount);
    return SQLITE_OK;
  }

 private:
  void refresh() noexcept {
    struct stat info {};
    if (changed_ || fd_ < 0 || ::fstat(fd_, &info) != 0) {
      return;
    }
    exists_ = info.st_nlink > 0;
    backed_size_ = exists_ ? info.st_size : 0;
    size_ = backed_size_;
  }

  // The bytes on disk for [at, at + amount), zeros where the file ends early or was truncated.
  bool read_backed(unsigned char* out, sqlite3_int64 amount, sqlite3_int64 at) const noexcept {
    std::memset(out, 0, static_cast<std::size_t>(amount));
    const sqlite3_int64 wanted = std::clamp<sqlite3_int64>(backed_size_ - at, 0, amount);
    sqlite3_int64 done = 0;
    while (done < wanted) {
      const ssize_t got = ::pread(fd_, out + done, static_cast<std::size_t>(wanted - done),
                                  static_cast<off_t>(at + done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        return false;
      }
      if (got == 0) {
        break;  // the file shrank since it was opened: the rest reads as zeros
      }
      done += got;
    }
    return true;
  }

  unsigned char* block_at(sqlite3_int64 index) noexcept {
    if (const auto found = blocks_.find(index); found != blocks_.end()) {
      return found->second.get();
    }
    Block block(static_cast<unsigned char*>(sqlite3_malloc64(block_size)));
    if (!block) {
      return nullptr;
    }
    if (!read_backed(block.get(), block_size, index * block_size)) {
      return nullptr;
    }
    // Bytes past the end of the content read as zeros, whatever the disk holds there.
    const sqlite3_int64 valid =
        std::clamp<sqlite3_int64>(size_ - index * block_size, 0, block_size);
    std::memset(block.get() + valid, 0, static_cast<std::size_t>(block_size - valid));
    try {
      return blocks_.emplace(index, std::move(block)).first->second.get();
    } catch (...) {
      return nullptr;
    }
  }

  int fd_ = -1;
  sqlite3_int64 backed_size_ = 0;
  sqlite3_int64 size_ = 0;
  bool exists_ = false;
  bool changed_ = false;
  std::map<sqlite3_int64, Block> blocks_;
};

struct Named {
  std::string name;
  Content content;
};

// The files of the one connection open at a time; the reader is single-threaded.
std::vector<Named>& named_files() {
  static std::vector<Named> files;
  return files;
}

Content* find(const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  for (Named& file : named_files()) {
    if (file.name == name) {
      return &file.content;
    }
  }
  return nullptr;
}

struct OverlayFile {
  sqlite3_file base;
  Content* content;
  std::unique_ptr<Content> unnamed;  // a temporary file of SQLite's, gone when closed
};

OverlayFile& overlay(sqlite3_file* file) {
  return *reinterpret_cast<OverlayFile*>(file);
}

int file_close(sqlite3_file* file) {
  overlay(file).~OverlayFile();
  return SQLITE_OK;
}

int file_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  (void)overlay(file).content->size();
  return overlay(file).content->read(static_cast<unsigned char*>(out), amount, offset);
}

int file_write(sqlite3_file* file, const void* in, int amount, sqlite3_int64 offset) {
  return overlay(file).content->write(static_cast<const unsigned char*>(in), amount, offset);
}

int file_truncate(sqlite3_file* file, sqlite3_int64 size) {
  overlay(file).content->truncate(size);
  return SQLITE_OK;
}

int file_sync(sqlite3_file* /*file*/, int /*flags*/) {
  return SQLITE_OK;
}

int file_size(sqlite3_file* file, sqlite3_int64* size) {
  *size = overlay(file).content->size();
  return SQLITE_OK;
}

int file_lock(sqlite3_file* file, int level) {
  return overlay(file).content->lock(level);
}

int file_unlock(sqlite3_file* file, int level) {
  return overlay(file).content->unlock(level);
}

int file_check_reserved(sqlite3_file* file, int* reserved) {
  return overlay(file).content->reserved_elsewhere(reserved);
}

int file_control(sqlite3_file* /*file*/, int /*op*/, void* /*arg*/) {
  return SQLITE_NOTFOUND;
}

int file_sector_size(sqlite3_file* /*file*/) {
  return static_cast<int>(block_size);
}

int file_characteristics(sqlite3_file* /*file*/) {
  return 0;
}

// Version 1: no shared-memory methods, so SQLite keeps a WAL's index in its own heap, which it
// does only in exclusive locking mode.
const sqlite3_io_methods overlay_methods = {
    1,
    file_close,
    file_read,
    file_write,
    file_truncate,
    file_sync,
    file_size,
    file_lock,
    file_unlock,
    file_check_reserved,
    file_control,
    file_sector_size,
    file_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int vfs_open(sqlite3_vfs* /*vfs*/, const char* name, sqlite3_file* file, int flags,
             int* out_flags) {
  file->pMethods = nullptr;
  Content* content = find(name);
  std::unique_ptr<Content> unnamed;
  if (name == nullptr) {
    unnamed = std::make_unique<Content>();
    unnamed->create();
    content = unnamed.get();
  } else if (content == nullptr) {
    return SQLITE_CANTOPEN;
  } else if (!content->exists()) {
    if ((flags & SQLITE_OPEN_CREATE) == 0) {
      return SQLITE_CANTOPEN;
    }
    content->create();
  }
  new (file) OverlayFile{{&overlay_methods}, content, std::move(unnamed)};
  if (out_flags != nullptr) {
    *out_flags = flags;
  }
  return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs* /*vfs*/, const char* name, int /*sync_dir*/) {
  Content* content = find(name);
  if (content == nullptr || !content->exists()) {
    return SQLITE_IOERR_DELETE_NOENT;
  }
  content->remove();
  return SQLITE_OK;
}

int vfs_access(sqlite3_vfs* /*vfs*/, const char* name, int /*flags*/, int* result) {
  Content* content = find(name);
  *result = content != nullptr && content->exists() ? 1 : 0;
  return SQLITE_OK;
}

// Names are the ones this program gave, taken as they are.
int vfs_full_pathname(sqlite3_vfs* /*vfs*/, const char* name, int out_size, char* out) {
  const std::size_t size = std::strlen(name);
  if (size + 1 > static_cast<std::size_t>(out_size)) {
    return SQLITE_CANTOPEN;
  }
  std::memcpy(out, name, size + 1);
  return SQLITE_OK;
}

}  // namespace

void serve_files(const BackedFile* files, int count) {
  named_files().clear();
  for (int i = 0; i < count; ++i) {
    named_files().push_back(Named{files[i].name, Content(files[i].fd)});
  }
}

bool register_overlay_vfs(const char* vfs_name) {
  static sqlite3_vfs vfs{};
  sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
  if (system == nullptr) {
    return false;
  }
  // Randomness, sleep and time come from the system's VFS; nothing is loaded as a library.
  vfs = *system;
  vfs.iVersion = 1;
  vfs.szOsFile = static_cast<int>(sizeof(OverlayFile));
  vfs.pNext = nullptr;
  vfs.zName = vfs_name;
  vfs.pAppData = nullptr;
  vfs.xOpen = vfs_open;
  vfs.xDelete = vfs_delete;
  vfs.xAccess = vfs_access;
  vfs.xFullPathname = vfs_full_pathname;
  vfs.xDlOpen = nullptr;
  vfs.xDlError = nullptr;
  vfs.xDlSym = nullptr;
  vfs.xDlClose = nullptr;
  return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
}

}  // namespace spool_reader
