// Kept directories, held directories found where they were moved, and the sweep of directories
// whose maker is gone.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "cleanup/interrupt.hpp"
#include "cleanup/location.hpp"
#include "cleanup/owner.hpp"
#include "runner/support.hpp"

namespace cleanup_selftests {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view prefix = "file_drop_integration-";

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A process that has ended and been reaped, as an owner record would name it.
cleanup::Owner gone_process() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(0);
  }
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  // A zombie still shows its start time.
  const std::optional<cleanup::Owner> owner = cleanup::process_owner(pid);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(owner);
  return owner.value_or(cleanup::Owner{pid, 1});
}

// A home as the suite makes it: mode 0700, as from mkdtemp, unless `mode` says otherwise.
fs::path make_home(const fs::path& parent, const cleanup::Owner& owner, std::string_view unique,
                   fs::perms mode = fs::perms::owner_all) {
  const fs::path home =
      parent / (std::string(prefix) + cleanup::owner_record(owner) + "-" + std::string(unique));
  fs::create_directories(home / ".vrk" / "deep");
  std::ofstream(home / ".vrk" / "deep" / "file") << "left behind";
  fs::permissions(home, mode);
  return home;
}

TEST(KeptDirectory, SurvivesTheCleanupAtTheEndAndIsMarkedForLaterRuns) {
  const runner_selftests::ScratchDir scratch;
  const fs::path dir = cleanup::track_new_directory([&scratch] {
    fs::create_directories(scratch.path() / "home" / "sub");
    return scratch.path() / "home";
  });
  EXPECT_EQ(cleanup::keep_directory(dir), "");
  cleanup::forget_directory(dir);
  cleanup::clean_up_before_exit();
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  EXPECT_TRUE(fs::is_regular_file(scratch.path() / "home.kept"));
}

TEST(HeldDirectory, TheCleanupRemovesItWhereItWasMovedAndTheLinkAtItsPathButNotTheLinksTarget) {
  const runner_selftests::ScratchDir scratch;
  const fs::path sentinel = scratch.path() / "sentinel";
  fs::create_directories(sentinel);
  std::ofstream(sentinel / "file") << "outside";
  const fs::path dir = cleanup::track_new_directory([&scratch] {
    fs::create_directories(scratch.path() / "home" / "sub");
    return scratch.path() / "home";
  });
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  cleanup::hold_directory(dir, fd);
  const fs::path moved = scratch.path() / "moved" / "away";
  fs::create_directories(moved.parent_path());
  fs::rename(dir, moved);
  fs::create_directory_symlink(sentinel, dir);
  EXPECT_EQ(cleanup::current_location(fd), moved);

  // The same sweep as on an interrupt, while the directory is still tracked.
  cleanup::clean_up_before_exit();
  EXPECT_FALSE(fs::exists(fs::symlink_status(moved)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
  EXPECT_EQ(names_in(sentinel), std::set<std::string>{"file"});
  EXPECT_EQ(read_bytes(sentinel / "file"), "outside");
  EXPECT_EQ(cleanup::current_location(fd), std::nullopt) << "gone, not found anywhere";
  cleanup::forget_directory(dir);
  ::close(fd);
}

TEST(StaleDirectories, OnlyThoseOfAGoneMakerThatMatchTheNameExactlyAreRemoved) {
  const runner_selftests::ScratchDir scratch;
  const fs::path parent = scratch.path() / "tmp";
  const fs::path sentinel = scratch.path() / "sentinel";
  fs::create_directories(parent);
  fs::create_directories(sentinel);
  std::ofstream(sentinel / "file") << "outside";

  const cleanup::Owner gone = gone_process();
  const std::optional<cleanup::Owner> alive = cleanup::this_process();
  ASSERT_TRUE(alive);
  const cleanup::Owner reused{alive->pid, alive->start_time + 1};

  const fs::path stale = make_home(parent, gone, "aB3dE9");
  const fs::path stale_of_reused_pid = make_home(parent, reused, "Zz0000");
  const fs::path kept = make_home(parent, gone, "keptAA");
  std::ofstream(kept.string() + ".kept") << "";
  // Only a regular file of this user keeps a home: anyone who can write the temp dir can put a
  // FIFO, a link or a file of theirs at the marker's name.
  const fs::path fifo_marked = make_home(parent, gone, "fifoMK");
  ASSERT_EQ(::mkfifo((fifo_marked.string() + ".kept").c_str(), 0600), 0);
  const fs::path link_marked = make_home(parent, gone, "linkMK");
  fs::create_symlink(sentinel / "file", link_marked.string() + ".kept");
  // Named after its test, as a home of a test is.
  const fs::path labelled = make_home(parent, gone, "scan_emits_2-aB3dE9");
  std::set<fs::path> stale_ones{stale, stale_of_reused_pid, fifo_marked, link_marked, labelled};
  if (::geteuid() == 0) {
    const fs::path foreign_marked = make_home(parent, gone, "userMK");
    std::ofstream(foreign_marked.string() + ".kept") << "";
    ASSERT_EQ(::chown((foreign_marked.string() + ".kept").c_str(), 65534, 65534), 0);
    stale_ones.insert(foreign_marked);
  }
  make_home(parent, *alive, "runnin");
  // Its maker's pid means nothing here (another PID namespace), but it holds its home's lock.
  const fs::path locked = make_home(parent, gone, "lockAA");
  const int lock = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_SH), 0);
  make_home(parent, gone, "short");
  make_home(parent, gone, "toolong");
  // A label that no test's home carries.
  make_home(parent, gone, "Scan-aB3dE9");
  make_home(parent, gone, "a-b-aB3dE9");
  make_home(parent, gone, "-aB3dE9");
  // Made by hand with a matching name, not by mkdtemp: a mode other than 0700.
  const fs::path by_hand = make_home(parent, gone, "abcdeh", static_cast<fs::perms>(0755));
  make_home(parent, gone, "sticky", static_cast<fs::perms>(01700));
  fs::create_directories(parent / ("other-" + cleanup::owner_record(gone) + "-abcdef"));
  fs::create_directories(parent / (std::string(prefix) + "abcdef"));
  std::ofstream(parent / (std::string(prefix) + cleanup::owner_record(gone) + "-fileAA")) << "x";
  fs::create_directory_symlink(
      sentinel, parent / (std::string(prefix) + cleanup::owner_record(gone) + "-linkAA"));
  const std::set<std::string> before = names_in(parent);

  const std::vector<fs::path> removed = cleanup::remove_stale_directories(parent, prefix).removed;

  ::close(lock);
  EXPECT_EQ(std::set<fs::path>(removed.begin(), removed.end()), stale_ones);
  std::set<std::string> expected = before;
  for (const fs::path& home : stale_ones) {
    expected.erase(home.filename().string());
  }
  EXPECT_EQ(names_in(parent), expected) << "only the stale homes go, markers stay";
  EXPECT_EQ(read_bytes(locked / ".vrk" / "deep" / "file"), "left behind");
  EXPECT_EQ(read_bytes(by_hand / ".vrk" / "deep" / "file"), "left behind");
  EXPECT_EQ(names_in(sentinel), std::set<std::string>{"file"});
  EXPECT_EQ(read_bytes(sentinel / "file"), "outside");
}

// The sweep checks a stale home through the descriptor it opened and then removes what that
// descriptor holds: a process that keeps swapping the home's name with another directory (one
// that is no home: mode 0755) never gets that directory emptied, however the swaps fall.
TEST(StaleDirectories, ARemovalNeverFollowsTheNameAfterTheCheck) {
  const runner_selftests::ScratchDir scratch;
  const fs::path parent = scratch.path() / "tmp";
  fs::create_directories(parent);
  const cleanup::Owner gone = gone_process();
  const fs::path outside = parent / "outside";
  for (int round = 0; round < 200; ++round) {
    fs::create_directories(outside);
    std::ofstream(outside / "file") << "outside";
    fs::permissions(outside, static_cast<fs::perms>(0755));
    struct stat made {};
    ASSERT_EQ(::stat(outside.c_str(), &made), 0);
    const fs::path home = make_home(parent, gone, "swapAA");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      while (!stop.load()) {
        ::renameat2(AT_FDCWD, home.c_str(), AT_FDCWD, outside.c_str(), RENAME_EXCHANGE);
      }
    });
    cleanup::remove_stale_directories(parent, prefix);
    stop = true;
    swapper.join();
    // The outside directory is at one of the two names, whichever the swaps left it at, with its
    // file.
    std::optional<fs::path> found;
    for (const fs::path& name : {outside, home}) {
      struct stat now {};
      if (::stat(name.c_str(), &now) == 0 && now.st_ino == made.st_ino &&
          now.st_dev == made.st_dev) {
        found = name;
      }
    }
    ASSERT_TRUE(found) << "round " << round << ": the outside directory was removed";
    ASSERT_EQ(read_bytes(*found / "file"), "outside") << "round " << round;
    fs::remove_all(home);
    fs::remove_all(outside);
  }
}

}  // namespace
}  // namespace cleanup_selftests
