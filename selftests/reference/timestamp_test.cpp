// RFC 3339 rendering and ordering of file times.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "timestamp.hpp"

namespace reference_selftests {
namespace {

TEST(Rfc3339, RendersUtcWithNineFractionalDigits) {
  const struct {
    timespec when;
    std::string_view expected;
  } cases[] = {
      {{0, 0}, "1970-01-01T00:00:00.000000000Z"},
      {{981173106, 7008009}, "2001-02-03T04:05:06.007008009Z"},
      {{1797732328, 999999999}, "2026-12-20T02:05:28.999999999Z"},
      {{-1, 500000000}, "1969-12-31T23:59:59.500000000Z"},
      {{951782400, 1}, "2000-02-29T00:00:00.000000001Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reference::rfc3339_utc(c.when), c.expected) << c.when.tv_sec;
  }
}

TEST(IsBefore, ComparesSecondsThenNanoseconds) {
  EXPECT_TRUE(reference::is_before({5, 999999999}, {6, 0}));
  EXPECT_TRUE(reference::is_before({6, 1}, {6, 2}));
  EXPECT_FALSE(reference::is_before({6, 2}, {6, 2}));
  EXPECT_FALSE(reference::is_before({7, 0}, {6, 999999999}));
}

TEST(CoarseNow, NeverRunsAheadOfAFileWrittenAfterIt) {
  // The listener's start time comes from this clock so that a drop written just after the
  // start is never judged stale.
  const timespec before = reference::coarse_now();
  char name[] = "/tmp/zandle-ref-stamp-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  struct stat info {};
  ASSERT_EQ(::fstat(fd, &info), 0);
  ::close(fd);
  ::unlink(name);
  EXPECT_FALSE(reference::is_before(info.st_mtim, before));
}

}  // namespace
}  // namespace reference_selftests
