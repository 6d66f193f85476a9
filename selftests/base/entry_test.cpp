// Tests of one entry looked at and opened without entering another mount: a link is refused as
// a link, a mount point as a mount point (a bind mount of the same file system included), and a
// file O_CREAT makes gets the mode asked for.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/entry.hpp"
#include "base/fd.hpp"

namespace base_selftests {
namespace {

namespace fs = std::filesystem;

class Entry : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "entry_test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(root_ / "dir");
    fs::create_directory(root_ / "m");
    fs::create_directory_symlink("dir", root_ / "link");
    dir_ = base::Fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir_.valid());
  }
  void TearDown() override {
    if (mounted_) {
      ::umount2((root_ / "m").c_str(), MNT_DETACH);
    }
    fs::remove_all(root_);
  }

  // The errno of open_entry, or 0 when it opened the entry.
  int open_error(const char* name, int flags = O_RDONLY | O_DIRECTORY) const {
    const base::Fd fd(base::open_entry(dir_.get(), name, flags));
    return fd.valid() ? 0 : errno;
  }

  fs::path root_;
  base::Fd dir_;
  bool mounted_ = false;
};

TEST_F(Entry, OpensOneNameButNeitherThroughALinkNorAcrossAMount) {
  EXPECT_EQ(open_error("dir"), 0);
  EXPECT_EQ(open_error("link"), ELOOP);
  EXPECT_EQ(open_error("missing"), ENOENT);
  const std::optional<base::EntryInfo> link = base::entry_info(dir_.get(), "link");
  ASSERT_TRUE(link);
  EXPECT_TRUE(S_ISLNK(link->status.st_mode)) << "the link itself, not its target";
  EXPECT_FALSE(link->mount_root);
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a bind mount needs root";
  }
  // Of the same file system: the device number is the same on both sides.
  mounted_ =
      ::mount((root_ / "dir").c_str(), (root_ / "m").c_str(), nullptr, MS_BIND, nullptr) == 0;
  if (!mounted_) {
    GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
  }
  EXPECT_EQ(open_error("m"), EXDEV);
  EXPECT_EQ(open_error("m", O_PATH), EXDEV);
  const std::optional<base::EntryInfo> mount_point = base::entry_info(dir_.get(), "m");
  ASSERT_TRUE(mount_point);
  EXPECT_TRUE(mount_point->mount_root);
  const std::optional<base::EntryInfo> held = base::held_info(dir_.get());
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->mount_root);
  EXPECT_NE(held->mount, mount_point->mount);
}

TEST_F(Entry, AFileItMakesGetsTheModeAskedFor) {
  const mode_t mask = ::umask(0);
  const base::Fd made(
      base::open_entry(dir_.get(), "made", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0640));
  ::umask(mask);
  ASSERT_TRUE(made.valid()) << std::strerror(errno);
  EXPECT_EQ(fs::status(root_ / "made").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace base_selftests
