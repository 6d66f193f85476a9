// remove_tree: trees of any depth go, links go as links, closed directories are opened up; an
// immutable entry or a mount inside stops it there, and what it leaves is named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "cleanup/remove_tree.hpp"
#include "root_traps.hpp"
#include "runner/invocation.hpp"
#include "runner/support.hpp"

namespace cleanup_selftests {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& file, const std::string& text = "content\n") {
  std::ofstream(file) << text;
}

bool exists_as_entry(const fs::path& path) {
  return fs::exists(fs::symlink_status(path));
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RemoveTree : public testing::Test {
 protected:
  runner_selftests::ScratchDir scratch_;
  fs::path tree_ = scratch_.path() / "tree";
  fs::path outside_ = scratch_.path() / "outside";

  void SetUp() override {
    fs::create_directories(tree_ / "a" / "b" / "c");
    fs::create_directories(tree_ / "empty");
    write_file(tree_ / "top.txt");
    write_file(tree_ / "a" / "b" / "c" / "deep.txt");
    ASSERT_EQ(::mkfifo((tree_ / "a" / "fifo").c_str(), 0600), 0);
    fs::create_directories(outside_ / "keep");
    write_file(outside_ / "keep" / "precious.txt");
  }
};

TEST_F(RemoveTree, RemovesNestedTreeWithLinksButNotWhatTheyPointAt) {
  fs::create_directory_symlink(outside_, tree_ / "a" / "link-to-outside");
  fs::create_symlink(outside_ / "keep" / "precious.txt", tree_ / "file-link");
  fs::create_symlink(scratch_.path() / "nowhere", tree_ / "a" / "b" / "dangling");

  EXPECT_TRUE(cleanup::remove_tree(tree_));
  EXPECT_FALSE(exists_as_entry(tree_));
  EXPECT_TRUE(fs::exists(outside_ / "keep" / "precious.txt"));
  EXPECT_TRUE(fs::exists(outside_ / "keep"));
}

TEST_F(RemoveTree, TargetsThatAreNotPlainDirectories) {
  const fs::path link = scratch_.path() / "link-to-outside";
  fs::create_directory_symlink(outside_, link);
  const fs::path file = scratch_.path() / "plain.txt";
  write_file(file);

  EXPECT_TRUE(cleanup::remove_tree(link)) << "a link is removed as the link itself";
  EXPECT_FALSE(exists_as_entry(link));
  EXPECT_TRUE(fs::exists(outside_ / "keep" / "precious.txt"));

  EXPECT_TRUE(cleanup::remove_tree(file));
  EXPECT_FALSE(exists_as_entry(file));

  EXPECT_TRUE(cleanup::remove_tree(scratch_.path() / "never-made")) << "nothing stayed";
  EXPECT_TRUE(cleanup::remove_tree(tree_ / "a" / ""));
  EXPECT_FALSE(exists_as_entry(tree_ / "a")) << "a trailing separator names the same directory";

  EXPECT_FALSE(cleanup::remove_tree(""));
  EXPECT_FALSE(cleanup::remove_tree("."));
}

// The permission bits of `path`, in octal.
std::string mode_of(const fs::path& path) {
  std::ostringstream octal;
  octal << std::oct << static_cast<unsigned>(fs::symlink_status(path).permissions());
  return octal.str();
}

TEST_F(RemoveTree, AnImmutableEntryStopsTheRemovalThereWithoutAModeChangeAndIsNamed) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "setting the immutable attribute needs root";
  }
  struct Case {
    std::string_view what;
    // Made immutable, below the tree; "" for the tree itself.
    fs::path immutable;
    // Its mode must stay as it is: the directory that holds the immutable entry.
    fs::path holder;
    // The entries the removal names as left: those it could not unlink.
    std::vector<fs::path> left;
  };
  const Case cases[] = {
      {"the tree itself", "", scratch_.path(), {tree_ / "top.txt", tree_ / "a", tree_ / "empty"}},
      {"a file in a directory below",
       "a/b/c/deep.txt",
       tree_ / "a" / "b" / "c",
       {tree_ / "a" / "b" / "c" / "deep.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tree_ / "a");
    fs::remove(tree_ / "top.txt");
    fs::create_directories(tree_ / "a" / "b" / "c");
    fs::create_directories(tree_ / "empty");
    write_file(tree_ / "top.txt");
    write_file(tree_ / "a" / "b" / "c" / "deep.txt");
    fs::permissions(c.holder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_exec);
    // Only what the immutable entry keeps in place may stay.
    if (!c.immutable.empty()) {
      fs::create_directories(tree_ / "other");
      write_file(tree_ / "other" / "file.txt");
    }
    const std::string holder_mode = mode_of(c.holder);
    cleanup::Removal removal;
    {
      const Immutable locked(tree_ / c.immutable);
      if (!locked.error().empty()) {
        GTEST_SKIP() << "the immutable attribute cannot be set here: " << locked.error();
      }
      EXPECT_FALSE(cleanup::remove_tree(tree_));
      removal = cleanup::remove_path(tree_);
    }
    EXPECT_EQ(mode_of(c.holder), holder_mode);
    std::set<std::string> expected;
    for (const fs::path& left : c.left) {
      expected.insert("\"" + left.string() + "\" (Operation not permitted)");
      EXPECT_TRUE(exists_as_entry(left));
    }
    EXPECT_EQ(std::set<std::string>(removal.left.begin(), removal.left.end()), expected);
    EXPECT_FALSE(removal.removed);
    EXPECT_FALSE(exists_as_entry(tree_ / "other"));
    if (c.immutable.empty()) {
      EXPECT_TRUE(fs::is_empty(tree_ / "a")) << "what the immutable tree holds is emptied";
    } else {
      EXPECT_FALSE(exists_as_entry(tree_ / "top.txt"));
    }
  }
}

// A mount inside is told without entering it, so one that never answers holds nothing up: each
// is left with what is below it, named, and the rest goes.
TEST_F(RemoveTree, AMountInsideIsLeftWithWhatIsBelowItAndNamed) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting needs root";
  }
  const fs::path mount_point = tree_ / "a" / "m";
  fs::create_directory(mount_point);
  const std::string left =
      "\"" + mount_point.string() + "\" (a mount point, left with what is below it)";
  {
    // A bind mount of the same file system: the device number is the same on both sides.
    const BindMount mounted(outside_, mount_point);
    if (!mounted.error().empty()) {
      GTEST_SKIP() << "cannot bind-mount here: " << mounted.error();
    }
    EXPECT_FALSE(cleanup::remove_tree(tree_));
    EXPECT_EQ(cleanup::remove_path(tree_).left, std::vector<std::string>{left});
    EXPECT_EQ(read_bytes(outside_ / "keep" / "precious.txt"), "content\n");
    EXPECT_FALSE(exists_as_entry(tree_ / "top.txt"));
    EXPECT_FALSE(exists_as_entry(tree_ / "a" / "b"));
  }
  fs::create_directories(tree_ / "a" / "b");
  const UnansweredMount unanswered(mount_point);
  if (!unanswered.error().empty()) {
    GTEST_SKIP() << "no FUSE mount here: " << unanswered.error();
  }
  // Were the mount entered, these would wait until the mount is aborted at the end.
  EXPECT_EQ(cleanup::remove_path(tree_).left, std::vector<std::string>{left});
  EXPECT_EQ(cleanup::remove_path(mount_point).left, std::vector<std::string>{left});
  const int tree = ::open(tree_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(tree, 0);
  EXPECT_EQ(cleanup::describe_left(cleanup::remove_held_directory(tree, tree_)), left);
  ::close(tree);
  EXPECT_FALSE(exists_as_entry(tree_ / "a" / "b"));
}

TEST_F(RemoveTree, AtItsDeadlineTheRemovalStopsAndNamesTheTreeAsLeft) {
  const cleanup::Deadline passed{std::chrono::steady_clock::now(), std::chrono::seconds{5}};
  const cleanup::Removal removal = cleanup::remove_path(tree_, -1, passed);
  EXPECT_FALSE(removal.removed);
  EXPECT_EQ(removal.left, std::vector<std::string>{"\"" + tree_.string() +
                                                   "\" (not removed within the removal's 5 s "
                                                   "limit)"});
  EXPECT_TRUE(exists_as_entry(tree_ / "a" / "b" / "c" / "deep.txt"));
  EXPECT_TRUE(cleanup::remove_tree(tree_)) << "a later removal takes up what is left";
}

// Root ignores permission bits, so these removals run as an unprivileged user that owns the tree
// and the directory that holds it.
constexpr uid_t nobody = 65534;

// Moves the tree into a directory `holder` of the scratch dir and, as root, gives both to
// nobody; returns where the tree is.
fs::path hand_to_nobody(const fs::path& scratch, const fs::path& tree, const fs::path& holder) {
  fs::create_directory(holder);
  fs::rename(tree, holder / "tree");
  if (::geteuid() == 0) {
    for (const auto& entry : fs::recursive_directory_iterator(holder)) {
      EXPECT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0);
    }
    EXPECT_EQ(::chown(holder.c_str(), nobody, nobody), 0);
    fs::permissions(scratch, fs::perms::owner_all | fs::perms::others_exec);
  }
  return holder / "tree";
}

runner::CapturedRun remove_as_nobody(const fs::path& tree) {
  return runner::Invocation(REMOVE_AS_NOBODY)
      .args({std::to_string(nobody), tree.string()})
      .time_limit(std::chrono::seconds(30))
      .run();
}

TEST_F(RemoveTree, OpensUpDirectoriesThatDenyAccess) {
  write_file(tree_ / "a" / "b" / "locked.txt");
  const fs::path tree = hand_to_nobody(scratch_.path(), tree_, scratch_.path() / "owned");
  ASSERT_EQ(::chmod((tree / "a" / "b" / "c").c_str(), 0), 0);
  ASSERT_EQ(::chmod((tree / "a" / "b").c_str(), 0500), 0);
  ASSERT_EQ(::chmod(tree.c_str(), 0), 0);

  const runner::CapturedRun run = remove_as_nobody(tree);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(exists_as_entry(tree));
}

TEST_F(RemoveTree, TheDirectoryThatHoldsTheTreeIsNeverOpenedUp) {
  // The tree's own directories may be opened up, the one that holds it (a temp dir the suite
  // did not make) never: without the right to remove the tree's entry there, the tree is
  // emptied and stays.
  const fs::path holder = scratch_.path() / "holder";
  const fs::path tree = hand_to_nobody(scratch_.path(), tree_, holder);
  ASSERT_EQ(::chmod(holder.c_str(), 0555), 0);

  const runner::CapturedRun run = remove_as_nobody(tree);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(mode_of(holder), "555");
  ASSERT_TRUE(fs::is_directory(tree));
  EXPECT_TRUE(fs::is_empty(tree));
  ::chmod(holder.c_str(), 0755);
}

// Lowers the soft limit on open descriptors to `spare` above those open now, for its lifetime.
class FewDescriptors {
 public:
  explicit FewDescriptors(rlim_t spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    const auto open_now = static_cast<rlim_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
    lowered.rlim_cur = std::min(saved_.rlim_cur, open_now + spare);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  FewDescriptors(const FewDescriptors&) = delete;
  FewDescriptors& operator=(const FewDescriptors&) = delete;
  ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(RemoveTree, AnyDepthGoesWithFewDescriptorsAndLinksStayUnfollowed) {
  for (const int levels : {200, 1000}) {
    SCOPED_TRACE(levels);
    // A file and a link out of the tree at every level, and a directory beside the chain every
    // few levels, so that the removal climbs back into directories it had to close.
    fs::path dir = tree_ / "deep";
    fs::create_directories(dir);
    for (int i = 0; i < levels; ++i) {
      dir /= "d";
      fs::create_directory(dir);
      write_file(dir / "file.txt");
      fs::create_directory_symlink(outside_, dir / "out");
      if (i % 7 == 0) {
        fs::create_directories(dir / "beside" / "inner");
        write_file(dir / "beside" / "inner" / "file.txt");
      }
    }
    {
      // Far fewer than one descriptor per level.
      const FewDescriptors limit(48);
      EXPECT_TRUE(cleanup::remove_tree(tree_));
    }
    EXPECT_FALSE(exists_as_entry(tree_));
    EXPECT_TRUE(fs::exists(outside_ / "keep" / "precious.txt"));
    fs::create_directory(tree_);
  }
}

TEST_F(RemoveTree, DirectoriesThatAreAlreadyGoneCountAsRemoved) {
  // Two removals of one tree at once, as when an interrupt comes during a home's removal. The
  // two only collide now and then, so the race is run several times.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 50; ++i) {
      const fs::path dir = tree_ / "wide" / std::to_string(i) / "x" / "y";
      fs::create_directories(dir);
      write_file(dir / "file.txt");
    }
    bool other = false;
    std::thread racer([&] { other = cleanup::remove_tree(tree_); });
    const bool mine = cleanup::remove_tree(tree_);
    racer.join();
    EXPECT_TRUE(mine);
    EXPECT_TRUE(other);
    EXPECT_FALSE(exists_as_entry(tree_));
  }
}

// Makes `levels` directories named "d", each in the one before, below `top`: a path far longer
// than a path name may be, so each is made from a descriptor of the one above. Puts a file and a
// link to `outside` in the deepest.
void make_deep_chain(const fs::path& top, int levels, const fs::path& outside) {
  int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < levels && dir >= 0; ++i) {
    const int made = ::mkdirat(dir, "d", 0700);
    const int below = made == 0 ? ::openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(dir);
    dir = below;
  }
  ASSERT_GE(dir, 0) << "cannot make the chain";
  const int file = ::openat(dir, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(file, 0);
  ::close(file);
  EXPECT_EQ(::symlinkat(outside.c_str(), dir, "out"), 0);
  ::close(dir);
}

TEST_F(RemoveTree, ChainOfTwentyThousandLevelsGoesCompletely) {
  // Far deeper than the descriptors the removal may hold open: it climbs back up from the
  // bottom level by level.
  make_deep_chain(tree_, 20'000, outside_);
  {
    const FewDescriptors limit(48);
    // Without a deadline: on a busy disk a chain this deep takes longer than a home's removal
    // may.
    EXPECT_TRUE(cleanup::remove_tree(tree_, cleanup::Deadline{}));
  }
  EXPECT_FALSE(exists_as_entry(tree_));
  EXPECT_TRUE(fs::exists(outside_ / "keep" / "precious.txt"));
}

}  // namespace
}  // namespace cleanup_selftests
