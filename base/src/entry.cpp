// statx and openat2 of one entry, never into another mount.
#include "base/entry.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace base {
namespace {

// Shared by entry_info and held_info, whose `flags` decide how `name` is looked up; the statx
// answer is copied field by field into a stat.
std::optional<EntryInfo> info_at(int dir, const char* name, int flags) noexcept {
  struct statx found {};
  if (::statx(dir, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &found) != 0) {
    return std::nullopt;
  }
  EntryInfo info;
  struct stat& status = info.status;
  status.st_dev = ::makedev(found.stx_dev_major, found.stx_dev_minor);
  status.st_ino = found.stx_ino;
  status.st_mode = found.stx_mode;
  status.st_nlink = found.stx_nlink;
  status.st_uid = found.stx_uid;
  status.st_gid = found.stx_gid;
  status.st_rdev = ::makedev(found.stx_rdev_major, found.stx_rdev_minor);
  status.st_size = static_cast<off_t>(found.stx_size);
  status.st_blksize = static_cast<blksize_t>(found.stx_blksize);
  status.st_blocks = static_cast<blkcnt_t>(found.stx_blocks);
  status.st_atim = {found.stx_atime.tv_sec, found.stx_atime.tv_nsec};
  status.st_mtim = {found.stx_mtime.tv_sec, found.stx_mtime.tv_nsec};
  status.st_ctim = {found.stx_ctime.tv_sec, found.stx_ctime.tv_nsec};
  // The kernel sets this bit only when it filled in the id; otherwise `mount` keeps its 0, which
  // on_other_mount takes as unknown.
  if ((found.stx_mask & STATX_MNT_ID) != 0) {
    info.mount = found.stx_mnt_id;
  }
  // False also when the kernel does not report this attribute at all, so on_other_mount goes on to
  // compare ids or devices.
  info.mount_root = (found.stx_attributes_mask & found.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return info;
}

// Whether `entry`, found in the directory open as `dir`, lies on another mount than `dir`; for
// kernels without openat2, where only its status can tell.
bool on_other_mount(int dir, const EntryInfo& entry) noexcept {
  if (entry.mount_root) {
    return true;
  }
  // When the directory itself cannot be examined, the entry counts as foreign, so open_entry
  // refuses it.
  const std::optional<EntryInfo> holder = held_info(dir);
  if (!holder) {
    return true;
  }
  // Ids are compared first because a bind mount of the same file system has another id but the
  // same st_dev.
  if (entry.mount != 0 && holder->mount != 0) {
    return entry.mount != holder->mount;
  }
  return entry.status.st_dev != holder->status.st_dev;
}

}  // namespace

std::optional<EntryInfo> entry_info(int dir, const char* name) noexcept {
  return info_at(dir, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC);
}

std::optional<EntryInfo> held_info(int fd) noexcept {
  // With AT_EMPTY_PATH the empty name makes statx describe `fd` itself.
  return info_at(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT);
}

int open_entry(int dir, const char* name, int flags, mode_t mode) noexcept {
  open_how how{};
  // Going through unsigned int keeps a set top bit from being sign-extended into the 64-bit field,
  // where openat2 rejects unknown bits.
  how.flags = static_cast<unsigned int>(flags | O_CLOEXEC);
  // openat2 refuses a mode without O_CREAT or O_TMPFILE.
  const bool makes_a_file = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  // O_TMPFILE includes the O_DIRECTORY bit, so the test above compares the whole value: O_RDONLY |
  // O_DIRECTORY gives mode 0.
  how.mode = makes_a_file ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, dir, name, &how, sizeof how);
  // Only ENOSYS leads to the fallback; an EXDEV or ELOOP refusal is final and goes to the caller
  // with errno intact.
  if (fd >= 0 || errno != ENOSYS) {
    return static_cast<int>(fd);
  }
  // A failed lookup does not end the call: openat below then sets errno, or creates the file under
  // O_CREAT.
  const std::optional<EntryInfo> entry = entry_info(dir, name);
  if (entry && on_other_mount(dir, *entry)) {
    errno = EXDEV;
    return -1;
  }
  return ::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace base
