// A process the CLI left behind that keeps swapping the names above a moved home while the
// cleanup removes it: the removal never reaches the tree a swapped-in link leads to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "cleanup/interrupt.hpp"
#include "runner/support.hpp"

namespace cleanup_selftests {
namespace {

namespace fs = std::filesystem;

// Every entry below `top` by its relative path: a file's bytes, "dir" or "link -> target".
std::map<std::string, std::string> snapshot(const fs::path& top) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    const std::string name = fs::relative(entry.path(), top).string();
    if (entry.is_symlink()) {
      entries[name] = "link -> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "dir";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      entries[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return entries;
}

// Swaps two names with renameat2(RENAME_EXCHANGE) as fast as it can while it lives.
class NameSwapper {
 public:
  NameSwapper(fs::path a, fs::path b)
      : a_(std::move(a)), b_(std::move(b)), thread_([this] {
          while (!stop_.load()) {
            if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) {
              swaps_.fetch_add(1);
            }
          }
        }) {}
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;
  ~NameSwapper() {
    stop_.store(true);
    thread_.join();
  }

  long swaps() const { return swaps_.load(); }

 private:
  fs::path a_;
  fs::path b_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

TEST(HeldDirectoryRace, AMovedHomeGoesWhileItsParentIsSwappedForALinkAndTheOutsideTreeStays) {
  // The CLI moved its home to "x/d/h" and put "x/d.link", a link to an outside tree that holds
  // an "h" of its own, beside "d"; the process it left swaps "d" and "d.link" throughout.
  const runner_selftests::ScratchDir scratch;
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(outside / "h" / "sub");
  std::ofstream(outside / "h" / "precious.txt") << "outside\n";
  std::ofstream(outside / "h" / "sub" / "deep.txt") << "deep outside\n";
  fs::create_symlink("../../outside", outside / "h" / "sub" / "up");
  const std::map<std::string, std::string> before = snapshot(outside);
  const fs::path x = scratch.path() / "x";
  fs::create_directories(x / "d");
  fs::create_directory_symlink(outside, x / "d.link");
  const fs::path made = x / "home";

  constexpr int rounds = 300;
  long swaps = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const fs::path dir = cleanup::track_new_directory([&made] {
      fs::create_directories(made / ".vrk" / "zandlery");
      std::ofstream(made / ".vrk" / "zandlery" / "spool.db") << "spool";
      fs::create_directories(made / "sub");
      std::ofstream(made / "precious.txt") << "the home's own";
      return made;
    });
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    cleanup::hold_directory(dir, fd);
    fs::rename(dir, x / "d" / "h");
    {
      const NameSwapper swapper(x / "d", x / "d.link");
      cleanup::clean_up_before_exit();
      swaps += swapper.swaps();
    }
    struct stat held {};
    ASSERT_EQ(::fstat(fd, &held), 0);
    EXPECT_EQ(held.st_nlink, 0U) << "the moved home is gone";
    cleanup::forget_directory(dir);
    ::close(fd);
    if (fs::is_symlink(x / "d")) {
      ASSERT_EQ(::renameat2(AT_FDCWD, (x / "d").c_str(), AT_FDCWD, (x / "d.link").c_str(),
                            RENAME_EXCHANGE),
                0);
    }
    ASSERT_EQ(snapshot(outside), before) << "the outside tree changed";
    ASSERT_TRUE(fs::is_empty(x / "d"));
  }
  EXPECT_GT(swaps, rounds) << "the names were swapped during the removals";
}

}  // namespace
}  // namespace cleanup_selftests
