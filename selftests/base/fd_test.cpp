// Tests of the descriptor owner and of directory streams made from one: who closes what, and
// that nothing is left open when a stream cannot be made.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

#include "base/dir_stream.hpp"
#include "base/fd.hpp"

namespace base_selftests {
namespace {

// Checks who owns a descriptor by its number: a test notes the number, lets the owner move, close
// or go out of scope, then asks the kernel whether it is still open. Nothing may open another
// descriptor in between, because the kernel hands out the lowest free number again.
bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

base::Fd open_null() {
  base::Fd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid());
  return fd;
}

TEST(Fd, MovesCloseWhatTheTargetHeldAndLeaveTheSourceEmpty) {
  base::Fd first = open_null();
  base::Fd second = open_null();
  const int first_number = first.get();
  const int second_number = second.get();

  second = std::move(first);
  EXPECT_FALSE(is_open(second_number));
  EXPECT_EQ(second.get(), first_number);
  EXPECT_FALSE(first.valid());  // NOLINT(bugprone-use-after-move): a moved-from Fd is empty

  // A self-move through a reference: an assignment that closed its target first would lose the
  // descriptor here.
  base::Fd& same = second;
  second = std::move(same);
  EXPECT_TRUE(is_open(first_number));

  {
    const base::Fd moved(std::move(second));
    EXPECT_FALSE(second.valid());  // NOLINT(bugprone-use-after-move)
  }
  EXPECT_FALSE(is_open(first_number));
}

TEST(Fd, CloseGivesTheErrorOnceAndReleaseLeavesTheDescriptorOpen) {
  base::Fd fd = open_null();
  const int number = fd.get();
  // Closed behind the owner's back, so its own close fails with EBADF. The owner must be empty
  // even then, and a second close returns 0.
  ASSERT_EQ(::close(number), 0);
  EXPECT_EQ(fd.close(), EBADF);
  EXPECT_FALSE(fd.valid());
  EXPECT_EQ(fd.close(), 0);

  base::Fd kept = open_null();
  const int released = kept.release();
  EXPECT_FALSE(kept.valid());
  EXPECT_TRUE(is_open(released));
  ::close(released);
}

TEST(DirStream, AStreamThatCannotBeMadeClosesItsDescriptorAndKeepsTheReason) {
  base::Fd file = open_null();
  const int number = file.get();
  errno = 0;
  // /dev/null is no directory, so no stream can be made; ENOTDIR must survive the closing of the
  // descriptor.
  EXPECT_EQ(base::stream_of(std::move(file)), nullptr);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(is_open(number));

  errno = 0;
  EXPECT_EQ(base::stream_of(base::Fd()), nullptr);
  EXPECT_EQ(errno, 0);
}

TEST(DirStream, AStreamOfItsOwnLeavesTheHeldDirectoryOffsetAlone) {
  const base::Fd dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.valid());
  const off_t before = ::lseek(dir.get(), 0, SEEK_CUR);
  {
    // A duplicated descriptor would share its offset with `dir`, and reading to the end would move
    // both.
    const base::DirStream stream = base::own_stream_of(dir.get());
    ASSERT_NE(stream, nullptr);
    while (::readdir(stream.get()) != nullptr) {
    }
  }
  EXPECT_EQ(::lseek(dir.get(), 0, SEEK_CUR), before);
  EXPECT_TRUE(is_open(dir.get()));
}

}  // namespace
}  // namespace base_selftests
