// Tests of the suite's fixtures: settings text, test home, agent names, drop paths, CLI command.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "file_drop_fixtures.hpp"
#include "harness/check.hpp"
#include "harness/harness.hpp"
#include "support/held_dir.hpp"
#include "support/text.hpp"

namespace suite_selftests {
namespace {

namespace fs = std::filesystem;
using file_drop::make_test_home;

// Exercises the file-drop fixtures against the real file system and compares bytes, names, modes
// and inodes with what each fixture should leave. The home tests share a fixture class that points
// TMPDIR at a directory of its own, so a home left behind, or a change outside it, shows in a
// plain listing. The remaining tests cover agent names, drop paths, event matching, the CLI
// command's environment, the spawn failure messages and the test registry. A file that cannot be
// opened reads as empty here, so an expected text must be nonempty to prove that the file exists.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists one level, without descending. Directory iteration has no fixed order, so a set makes the
// comparison stable, and dot files and dangling links are listed like other entries. A directory
// that cannot be opened throws.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Each expected text holds the path twice, alone and followed by " live". Backslashes become
// slashes before the text is JSON, so the Windows path needs no escapes. The quote and newline of
// the last case become two-character escapes, while the space and the UTF-8 bytes of é pass
// through unchanged.
TEST(SettingsText, PathIsWrittenWithForwardSlashesAndOnlyJsonBreakingBytesEscaped) {
  struct Case {
    std::string cli;
    std::string expected;
  };
  const Case cases[] = {
      {"/usr/local/bin/zandle",
       R"({"env":{"ZANDLE":"/usr/local/bin/zandle","LIVE":"/usr/local/bin/zandle live"},"hooks":{}})"},
      {R"(C:\tools\zandle.exe)",
       R"({"env":{"ZANDLE":"C:/tools/zandle.exe","LIVE":"C:/tools/zandle.exe live"},"hooks":{}})"},
      {"/opt/my zandle/é/zandle",
       R"({"env":{"ZANDLE":"/opt/my zandle/é/zandle","LIVE":"/opt/my zandle/é/zandle live"},"hooks":{}})"},
      {"/opt/\"q\"/z\nx",
       R"({"env":{"ZANDLE":"/opt/\"q\"/z\nx","LIVE":"/opt/\"q\"/z\nx live"},"hooks":{}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_drop::settings_text(c.cli), c.expected) << c.cli;
  }
  // Backslashes are replaced one for one: the pair before c becomes two slashes and is not
  // collapsed into one.
  EXPECT_EQ(suite::with_forward_slashes(R"(a\b\\c)"), "a/b//c");
}

// Gives each test an otherwise empty TMPDIR, which lets a test assert on the complete list of
// names in it. The variable belongs to the whole process, so the old state is put back after each
// test.
class TestHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmpdir = std::getenv("TMPDIR");
    // The optional keeps an unset variable apart from one set to an empty string, so that TearDown
    // can restore either state. The value is copied because the pointer from getenv may not
    // survive the setenv below.
    saved_tmpdir_ = tmpdir == nullptr ? std::optional<std::string>() : std::string(tmpdir);
    // This must come before TMPDIR is changed, since temp_directory_path reads that variable. The
    // pid keeps suites running at the same time apart. Tests within one process use the same name
    // one after another, so TearDown has to empty it.
    own_tmp_ = fs::temp_directory_path() / ("fixtures_test_tmp_" + std::to_string(::getpid()));
    fs::create_directories(own_tmp_);
    ::setenv("TMPDIR", own_tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    fs::remove_all(own_tmp_);
  }
  // Tests build their outside targets and move homes in here, so TearDown also removes what a test
  // kept on purpose.
  fs::path own_tmp_;

 private:
  std::optional<std::string> saved_tmpdir_;
};

TEST_F(TestHomeTest, LayoutIsExactlyTheClaudeDirectoryWithItsThreeEntries) {
  const file_drop::TestHome home = make_test_home();
  const fs::path& root = home.root();
  EXPECT_TRUE(root.is_absolute());
  EXPECT_EQ(root.parent_path(), own_tmp_) << "the home lies in TMPDIR";
  struct stat info {};
  ASSERT_EQ(::stat(root.c_str(), &info), 0);
  // The mask leaves the nine permission bits: the owner has full access, group and others have
  // none.
  EXPECT_EQ(info.st_mode & 0777, 0700U);

  EXPECT_EQ(names_in(root), (std::set<std::string>{".claude"}));
  EXPECT_EQ(names_in(root / ".claude"),
            (std::set<std::string>{"plugins", "settings.json", "LIVE_AGENT_IDS.json"}));
  EXPECT_TRUE(fs::is_directory(root / ".claude" / "plugins"));
  EXPECT_TRUE(fs::is_empty(root / ".claude" / "plugins"));
  // The macro is joined to the raw strings by literal concatenation, so it has to expand to a
  // string literal. The CliCommand test expects the same path as the program, which ties the
  // settings to the CLI that is run.
  EXPECT_EQ(read_bytes(root / ".claude" / "settings.json"),
            R"({"env":{"ZANDLE":")" FDI_MISSING_ZANDLE R"(","LIVE":")" FDI_MISSING_ZANDLE
            R"( live"},"hooks":{}})");
  const std::string ids = read_bytes(root / ".claude" / "LIVE_AGENT_IDS.json");
  EXPECT_EQ(ids, R"({"ids":[],"last_used":""})");
  // The 25 bytes are exactly the JSON text above, which leaves no room for a trailing newline.
  EXPECT_EQ(ids.size(), 25U);
}

// Both homes are alive at once, so the second cannot pass by reusing the path of a removed first
// one.
TEST_F(TestHomeTest, EachCallGivesADistinctDirectory) {
  const file_drop::TestHome first = make_test_home();
  const file_drop::TestHome second = make_test_home();
  EXPECT_NE(first.root(), second.root());
}

// Each home lives in an inner scope, and its path is copied out so that it can be checked once the
// destructor has run. The first home also gets nested content of the kind a CLI run would add, so
// removal has to be recursive.
TEST_F(TestHomeTest, HomeIsRemovedAfterAPassAndAfterAFailure) {
  fs::path passed;
  {
    const file_drop::TestHome home = make_test_home();
    passed = home.root();
    fs::create_directories(home.root() / ".vrk" / "zandlery" / "a-sollo");
    std::ofstream(home.root() / ".vrk" / "zandlery" / "a-sollo" / "spool.db") << "x";
  }
  EXPECT_FALSE(fs::exists(passed));

  fs::path failed;
  // A failed check is an exception, so unwinding destroys the home before the handler is entered.
  try {
    const file_drop::TestHome home = make_test_home();
    failed = home.root();
    FDI_FAIL("a check failed");
  } catch (const harness::TestFailure&) {
  }
  // Without this line the next one would pass for nothing if the home had never been made, because
  // an empty path does not exist either.
  EXPECT_FALSE(failed.empty());
  EXPECT_FALSE(fs::exists(failed));
}

// Plants a directory link at the top of the home and a file link deeper down. The deep directory
// then loses all its permissions, so an ordinary user cannot list it or delete from it until they
// are restored, and removal has to cope with that too.
TEST_F(TestHomeTest, RemovalNeverFollowsALinkOutOfTheHome) {
  const fs::path outside = own_tmp_ / "outside";
  fs::create_directories(outside / "keep");
  std::ofstream(outside / "keep" / "file") << "precious";
  {
    const file_drop::TestHome home = make_test_home();
    fs::create_directory_symlink(outside, home.root() / "link-to-outside");
    fs::create_directories(home.root() / "work" / "deep");
    fs::create_symlink(outside / "keep" / "file", home.root() / "work" / "deep" / "file-link");
    ::chmod((home.root() / "work" / "deep").c_str(), 0);
  }
  EXPECT_EQ(read_bytes(outside / "keep" / "file"), "precious");
  // With the home gone, its parent holds just the link target made by this test. A subtree that
  // could not be removed would show up here as a second name.
  EXPECT_EQ(names_in(own_tmp_), (std::set<std::string>{"outside"}))
      << "nothing of the home is left";
}

// After the rename, the home's path leads through a link to a directory with content of its own.
// Removal by path would miss the real home, and removal through the link would destroy the target,
// so the home has to be found wherever it now stands.
TEST_F(TestHomeTest, AMovedHomeIsRemovedWhereItWentWithTheLinkAtItsPathAndNotTheLinksTarget) {
  const fs::path outside = own_tmp_ / "outside";
  fs::create_directories(outside / ".vrk");
  std::ofstream(outside / ".vrk" / "file") << "precious";
  const fs::path moved = own_tmp_ / "moved-home";
  {
    const file_drop::TestHome home = make_test_home();
    fs::rename(home.root(), moved);
    fs::create_directory_symlink(outside, home.root());
    // The path shown for the home stays the one it was created with, although the directory itself
    // has moved.
    EXPECT_EQ(home.below().shown, home.root());
  }
  EXPECT_EQ(read_bytes(outside / ".vrk" / "file"), "precious");
  EXPECT_EQ(names_in(own_tmp_), (std::set<std::string>{"outside"}))
      << "neither the moved home nor the link at its path is left";
}

TEST_F(TestHomeTest, AKeptHomeThatWasMovedGoesBackInPlaceOfWhatWasPutAtItsPath) {
  const fs::path outside = own_tmp_ / "outside";
  fs::create_directories(outside / "fake" / ".claude");
  std::ofstream(outside / "fake" / "file") << "precious";
  using PutAtPath = void (*)(const fs::path& root, const fs::path& outside);
  // The lambdas capture nothing, so they convert to plain function pointers. That is why the
  // outside directory is passed as an argument.
  const std::pair<std::string_view, PutAtPath> cases[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}},
      {"a link to a fake home",
       [](const fs::path& root, const fs::path& out) {
         fs::create_directory_symlink(out / "fake", root);
       }},
      {"a directory", [](const fs::path& root, const fs::path&) {
         fs::create_directories(root / "deep");
         std::ofstream(root / "deep" / "file") << "made by the CLI";
       }}};
  for (const auto& [what, put_at_path] : cases) {
    // The home goes one level below "away", so the emptiness of that parent later proves that it
    // was moved back and not copied. The parent has to exist before the rename.
    const fs::path moved = own_tmp_ / "away" / "home";
    fs::create_directories(moved.parent_path());
    fs::path root;
    {
      file_drop::TestHome home = make_test_home();
      root = home.root();
      fs::rename(root, moved);
      put_at_path(root, outside);
      // keep() is what moves the home back and reports where it ended up. An empty not_moved_back
      // means that nothing prevented the move.
      const std::optional<suite::TempDir::Kept> kept = home.keep();
      ASSERT_TRUE(kept) << what;
      EXPECT_EQ(kept->at, root) << what;
      EXPECT_EQ(kept->not_moved_back, "") << what;
    }
    // The listing below would follow a link, so this rules out that the path still is one. The
    // fake home also has a .claude, but its extra file would make the listing differ.
    EXPECT_FALSE(fs::is_symlink(root)) << what;
    EXPECT_EQ(names_in(root), (std::set<std::string>{".claude"})) << what;
    EXPECT_TRUE(fs::is_regular_file(root.string() + ".kept")) << what;
    EXPECT_TRUE(fs::is_empty(moved.parent_path())) << what;
    EXPECT_EQ(names_in(outside / "fake"), (std::set<std::string>{".claude", "file"})) << what;
    EXPECT_EQ(read_bytes(outside / "fake" / "file"), "precious") << what;
    // A kept home outlives its scope, so each case removes the directory and the marker beside it.
    fs::remove_all(root);
    fs::remove(root.string() + ".kept");
  }
}

TEST_F(TestHomeTest, AKeptHomeThatTheCliMovedIntoWhatItPutAtItsPathStaysWhereItIs) {
  // Making room for the home at its path would remove the home itself: it stays, whole, where
  // the CLI put it, and the note says why it was not moved back.
  fs::path root;
  // Ends as root/inner: the home is first moved to "away", a new directory is made at its old
  // path, and the home is then moved into that directory.
  fs::path inner;
  {
    file_drop::TestHome home = make_test_home();
    root = home.root();
    const fs::path away = own_tmp_ / "away";
    fs::rename(root, away);
    fs::create_directory(root);
    inner = root / "inner";
    fs::rename(away, inner);
    const std::optional<suite::TempDir::Kept> kept = home.keep();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->at, inner);
    EXPECT_EQ(kept->not_moved_back, "what stands there could not be removed: \"" + inner.string() +
                                        "\" (the directory being kept, left in place)");
  }
  EXPECT_EQ(names_in(inner), (std::set<std::string>{".claude"}));
  // The marker stands beside the original path, even though the home itself is now at "inner".
  EXPECT_TRUE(fs::is_regular_file(root.string() + ".kept"));
}

// The name is built as owner, start time, a hyphen and six characters. Searching from the end of
// the owner part skips the owner's own hyphens and finds the one after the start time; that hyphen
// and the six characters make the 7. No harness test is running here, so no label comes between.
TEST_F(TestHomeTest, NameCarriesItsMakerAndAKeptHomeStaysMarkedForLaterRuns) {
  fs::path kept;
  {
    file_drop::TestHome home = make_test_home();
    const std::string name = home.root().filename().string();
    const std::string owner = "file_drop_integration-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(name.starts_with(owner)) << name;
    EXPECT_EQ(name.size(), name.find('-', owner.size()) + 7) << "then the start time and six";
    const std::optional<suite::TempDir::Kept> kept_at = home.keep();
    ASSERT_TRUE(kept_at);
    EXPECT_EQ(kept_at->at, home.root());
    EXPECT_EQ(kept_at->not_moved_back, "");
    kept = home.root();
  }
  // Checked after the scope has ended, so this shows that the destructor left the kept home in
  // place.
  EXPECT_TRUE(fs::is_directory(kept / ".claude"));
  EXPECT_TRUE(fs::is_regular_file(kept.string() + ".kept"));
}

// An entry put at a name where the set-up makes one (by a process that another test's CLI left,
// say) stops that step with what stands there; it is never followed, truncated or removed, and
// nothing outside the home is touched.
TEST_F(TestHomeTest, AnEntryPlantedAtASetUpPathStopsTheSetUpAndIsLeftAsItIs) {
  const fs::path outside = own_tmp_ / "outside";
  fs::create_directories(outside / "dir");
  std::ofstream(outside / "sentinel") << "precious";
  std::ofstream(outside / "dir" / "inside") << "precious too";
  // Compares contents as well as names, so a file truncated or overwritten through a link is
  // noticed, and so is one added or removed. The lambda reads the disk anew on each call.
  const auto outside_unchanged = [&outside] {
    return read_bytes(outside / "sentinel") == "precious" &&
           read_bytes(outside / "dir" / "inside") == "precious too" &&
           names_in(outside) == std::set<std::string>{"dir", "sentinel"} &&
           names_in(outside / "dir") == std::set<std::string>{"inside"};
  };
  // "stands" is the wording expected in the error, and "plant" makes the entry at the given path.
  // The three kinds of link share one wording, whether they lead to a file, to a directory or to
  // nothing.
  struct Plant {
    std::string_view stands;
    void (*plant)(const fs::path& at, const fs::path& outside);
  };
  const Plant plants[] = {
      {"a symbolic link",
       [](const fs::path& at, const fs::path& out) { fs::create_symlink(out / "sentinel", at); }},
      {"a symbolic link",
       [](const fs::path& at, const fs::path& out) {
         fs::create_directory_symlink(out / "dir", at);
       }},
      {"a symbolic link",
       [](const fs::path& at, const fs::path& out) { fs::create_symlink(out / "absent", at); }},
      {"a FIFO",
       [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a directory", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
      {"a regular file",
       [](const fs::path& at, const fs::path&) { std::ofstream(at) << "planted"; }},
      {"a regular file with 2 names (hard links)",
       [](const fs::path& at, const fs::path& out) { fs::create_hard_link(out / "sentinel", at); }},
  };
  // Each set-up step, with the entry it makes: the step is taken after what comes before it is
  // in place and the entry is planted.
  struct Step {
    std::string_view name;
    // Fills both optionals, brings the home to the state just before the step, and returns the
    // path where the step will make its entry. The caller owns the two objects, so they stay alive
    // while the entry is planted and the step is taken.
    fs::path (*prepare)(std::optional<file_drop::TestHome>& home,
                        std::optional<suite::HeldDir>& held);
    void (*take)(const file_drop::TestHome& home, const suite::HeldDir& held, const fs::path& at);
  };
  const Step steps[] = {
      {".claude of the home",
       [](std::optional<file_drop::TestHome>& home, std::optional<suite::HeldDir>& held) {
         // Starts from a bare temporary directory, because make_test_home would already have made
         // the .claude that this step is about.
         home.emplace(suite::TempDir{"fixtures_test_home-"});
         held.emplace(home->held());
         return home->root() / ".claude";
       },
       [](const file_drop::TestHome&, const suite::HeldDir& held, const fs::path&) {
         file_drop::lay_out_home(held);
       }},
      {"work",
       [](std::optional<file_drop::TestHome>& home, std::optional<suite::HeldDir>& held) {
         home.emplace(make_test_home());
         held.emplace(home->held());
         return home->root() / "work";
       },
       [](const file_drop::TestHome& home, const suite::HeldDir&, const fs::path&) {
         (void)file_drop::make_work_dir(home);
       }},
      {"work/.claude",
       [](std::optional<file_drop::TestHome>& home, std::optional<suite::HeldDir>& held) {
         home.emplace(make_test_home());
         held.emplace(file_drop::make_work_dir(*home));
         return held->path() / ".claude";
       },
       [](const file_drop::TestHome&, const suite::HeldDir& work, const fs::path&) {
         (void)file_drop::make_drop_dir(work);
       }},
      {"a drop",
       [](std::optional<file_drop::TestHome>& home, std::optional<suite::HeldDir>& held) {
         home.emplace(make_test_home());
         held.emplace(file_drop::make_drop_dir(file_drop::make_work_dir(*home)));
         // drop_path adds .claude itself, so it needs the parent of the held directory. From
         // work/.claude it gets work and returns work/.claude/a-1-2-commune.md, a path inside the
         // held directory again.
         return file_drop::drop_path(held->path().parent_path(), "a-1-2", "commune");
       },
       [](const file_drop::TestHome&, const suite::HeldDir& drops, const fs::path& at) {
         (void)file_drop::write_drop(drops, at, "body");
       }},
  };
  for (const Step& step : steps) {
    for (const Plant& plant : plants) {
      std::optional<file_drop::TestHome> home;
      std::optional<suite::HeldDir> held;
      const fs::path at = step.prepare(home, held);
      plant.plant(at, outside);
      struct stat before {};
      // lstat describes the entry itself, so a planted link is compared as a link, and the one to
      // an absent target can be examined at all.
      ASSERT_EQ(::lstat(at.c_str(), &before), 0);
      const std::string what = std::string(step.name) + " at " + std::string(plant.stands);
      try {
        step.take(*home, *held, at);
        // Reached when the step did not throw. The checks below still run then, and show what the
        // step did to the planted entry.
        ADD_FAILURE() << what << ": the set-up went on";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "cannot create " + at.string() + ": " + std::string(plant.stands) +
                                    " stands there")
            << what;
      }
      struct stat after {};
      ASSERT_EQ(::lstat(at.c_str(), &after), 0) << what;
      // The inode shows that the entry was not removed and made again, and the size below that it
      // was not truncated or written to a different length.
      EXPECT_EQ(after.st_ino, before.st_ino) << what << ": the planted entry was replaced";
      EXPECT_EQ(after.st_size, before.st_size) << what;
      EXPECT_TRUE(outside_unchanged()) << what;
      // Creating a file through the dangling link would make its target appear here.
      EXPECT_FALSE(fs::exists(outside / "absent")) << what;
      // The held directory is released first, then the home is removed with the planted entry
      // still in it. The second check of the outside directory therefore covers removal: a planted
      // link must go without its target.
      held.reset();
      home.reset();
      EXPECT_TRUE(outside_unchanged()) << what << ", after the home was removed";
    }
  }
}

// The signoff drop's modification time is changed through the descriptor it was written
// through: a file put at its name since is not touched.
TEST_F(TestHomeTest, ADropsTimeIsChangedThroughItsWriteHandleNotItsName) {
  const file_drop::TestHome home = make_test_home();
  const suite::HeldDir drops = file_drop::make_drop_dir(file_drop::make_work_dir(home));
  const fs::path drop = file_drop::drop_path(drops.path().parent_path(), "a-1-2", "signoff");
  const suite::WrittenFile written = file_drop::write_drop(drops, drop, "signoff body");
  EXPECT_EQ(read_bytes(drop), "signoff body");
  const fs::path moved = drops.path() / "moved.md";
  // From here on the written file is reachable as moved.md, and the drop's own name belongs to a
  // different file. A change made by name would hit the wrong one.
  fs::rename(drop, moved);
  std::ofstream(drop) << "put in its place";
  const auto planted_time = fs::last_write_time(drop);
  // A minute ahead lies well away from the time the planted file has just received, so a change to
  // either file can be told from no change.
  const auto later = std::chrono::system_clock::now() + std::chrono::seconds(60);
  suite::set_modified_through_write_handle(written, later);
  EXPECT_EQ(fs::last_write_time(drop), planted_time);
  struct stat info {};
  ASSERT_EQ(::stat(moved.c_str(), &info), 0);
  // Whole seconds are compared, since to_time_t carries no fraction.
  EXPECT_EQ(info.st_mtim.tv_sec, std::chrono::system_clock::to_time_t(later));
}

// The name of the harness test that makes the home, as its home's name carries it.
std::string label_seen_by(std::string_view test_name) {
  static std::string seen;
  // The string is static so that the lambda can use it without a capture, and it therefore
  // outlives the call. Clearing it keeps an earlier label from being returned if the test body
  // does not run.
  seen.clear();
  // The home is a temporary that lives to the end of the statement, so its name is copied out
  // before the directory is removed.
  const harness::TestDescAndFn tests[] = {{{test_name, false, std::nullopt}, [] {
                                             seen = make_test_home().root().filename().string();
                                           }}};
  std::ostringstream out;
  std::ostringstream err;
  // The first argument stands where a program name would, and the options follow it.
  const char* const args[] = {"suite", "--test-threads", "1"};
  EXPECT_EQ(harness::test_main(args, tests, out, err), 0) << out.str() << err.str();
  return seen;
}

// A kept home is found by its test's name: the home's name carries the name's letters a-z,
// digits and underscores, at most 40 of them, between the owner and mkdtemp's six characters,
// where a later run's sweep still finds its maker. Outside a test there is none.
TEST_F(TestHomeTest, NameCarriesTheTestsNameSafelyAndBounded) {
  const std::string owner = "file_drop_integration-" + std::to_string(::getpid()) + "-";
  const std::string long_name(60, 'x');
  // In the second case the capitals S and N, the bytes of the two non-ASCII letters, the hyphen,
  // the space, the slashes and the dots are dropped. What is left is "ame", "x" and "y_9", joined
  // to "amexy_9". The third case cuts 60 letters to 40, and the last has nothing left to keep.
  const std::pair<std::string, std::string> cases[] = {
      {"scan_emits_file_drop_event", "scan_emits_file_drop_event"},
      {"S\xc3\xbc\xc3\x9f-Name x/../y_9", "amexy_9"},
      {long_name, std::string(40, 'x')},
      {"--", ""},
  };
  for (const auto& [test_name, label] : cases) {
    const std::string name = label_seen_by(test_name);
    ASSERT_TRUE(name.starts_with(owner)) << name;
    const std::size_t start_end = name.find('-', owner.size());
    const std::string rest = name.substr(start_end + 1);
    // A label adds its length and one hyphen to the six random characters: "amexy_9" gives 7 + 7 =
    // 14, and the 40 letters give 47. An empty label adds no hyphen, so the name then looks like
    // one made outside a test.
    EXPECT_EQ(rest.size(), label.empty() ? 6 : label.size() + 7) << name;
    EXPECT_TRUE(rest.starts_with(label.empty() ? "" : label + "-")) << name;
  }
}

TEST(UniqueAgentName, HasPrefixPidAndNanosecondClock) {
  // The clock is read before and after the call, so the number in the name has to lie between the
  // two readings. This checks both its unit and its epoch without a fixed value.
  const auto before = std::chrono::system_clock::now().time_since_epoch();
  const std::string name = file_drop::unique_agent_name("sgnf");
  const auto after = std::chrono::system_clock::now().time_since_epoch();

  const std::size_t first = name.find('-');
  const std::size_t second = name.find('-', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(name.find('-', second + 1), std::string::npos) << "exactly three fields: " << name;
  EXPECT_EQ(name.substr(0, first), "sgnf");
  EXPECT_EQ(name.substr(first + 1, second - first - 1), std::to_string(::getpid()));
  const std::string clock = name.substr(second + 1);
  // stoull would accept leading blanks or a sign and stop at the first other character, so the
  // field is first required to be all digits. The next check rules out padding with zeros.
  ASSERT_TRUE(std::all_of(clock.begin(), clock.end(), [](char c) { return c >= '0' && c <= '9'; }));
  EXPECT_NE(clock.front(), '0');
  const auto nanos = std::stoull(clock);
  EXPECT_GE(nanos, static_cast<unsigned long long>(
                       std::chrono::duration_cast<std::chrono::nanoseconds>(before).count()));
  EXPECT_LE(nanos, static_cast<unsigned long long>(
                       std::chrono::duration_cast<std::chrono::nanoseconds>(after).count()));
}

TEST(UniqueAgentName, DiffersOnceTheClockAdvancesAndKeepsAHyphenatedPrefix) {
  const std::string first = file_drop::unique_agent_name("ctxd");
  // The name differs through its clock field alone, as prefix and pid are the same, so time has to
  // pass between the two calls.
  std::this_thread::sleep_for(std::chrono::microseconds(10));
  EXPECT_NE(first, file_drop::unique_agent_name("ctxd"));
  const std::string name = file_drop::unique_agent_name("a-b");
  EXPECT_EQ(name.rfind("a-b-", 0), 0U);
  // One hyphen comes from the prefix and two are separators. The pid and the clock are thus the
  // last two fields, whatever the prefix contains.
  EXPECT_EQ(std::count(name.begin(), name.end(), '-'), 3);
}

// A relative work directory gives a relative result. The last check calls the function on a
// directory that does not exist, and it must not have been made.
TEST(DropPath, IsTheAgentAndKindFileInDotClaudeAndCreatesNothing) {
  EXPECT_EQ(file_drop::drop_path("work", "a-1-2", "signoff"),
            fs::path("work/.claude/a-1-2-signoff.md"));
  EXPECT_EQ(file_drop::drop_path("work", "a-1-2", "commune"),
            fs::path("work/.claude/a-1-2-commune.md"));
  const fs::path nowhere = fs::temp_directory_path() / "drop_path_creates_nothing";
  (void)file_drop::drop_path(nowhere, "a", "commune");
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST(EventTests, MatchBothMarkersExactlyInEitherOrder) {
  struct Case {
    std::string_view body;
    bool commune;
    bool signoff;
  };
  // Each predicate needs the type marker and its own kind marker, in either order and with other
  // text around them. A body with both kinds satisfies both predicates. Single quotes, spaces
  // around the equals sign and capitals do not match.
  const Case cases[] = {
      {R"(type="file_drop" kind="commune")", true, false},
      {R"(<e kind="commune" x="1" type="file_drop">body</e>)", true, false},
      {R"(type="file_drop" kind="signoff")", false, true},
      {R"(type="file_drop" kind="commune" kind="signoff")", true, true},
      {R"(kind="commune")", false, false},
      {R"(type='file_drop' kind="commune")", false, false},
      {R"(type = "file_drop" kind="commune")", false, false},
      {R"(type="file_drop" kind= "commune")", false, false},
      {R"(TYPE="file_drop" kind="commune")", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_drop::is_commune_event(c.body), c.commune) << c.body;
    EXPECT_EQ(file_drop::is_signoff_event(c.body), c.signoff) << c.body;
  }
}

TEST(CliCommand, SetsTheFourVariablesReplacingInheritedOnesAndKeepsTheRest) {
  ::setenv("HOME", "/somewhere/else", 1);
  ::setenv("VRK_HOME", "/inherited/vrk", 1);
  ::setenv("FIXTURES_TEST_KEPT", "kept", 1);
  // Built after the setenv calls, so the inherited values are there to be replaced.
  const runner::Invocation command = file_drop::cli_command("/tmp/home-root");
  EXPECT_EQ(command.program(), fs::path(FDI_MISSING_ZANDLE));
  EXPECT_TRUE(command.arguments().empty());
  EXPECT_FALSE(command.working_dir().has_value());
  EXPECT_FALSE(command.limit().has_value());

  const auto& env = command.environment();
  // Collects every value of a key, so an inherited entry left beside the new one shows up as a
  // second element. Matching starts at the beginning of the entry and requires the equals sign
  // right after the key, so HOME does not pick up VRK_HOME.
  auto values_of = [&env](std::string_view key) {
    std::vector<std::string> values;
    for (const std::string& entry : env) {
      if (entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 &&
          entry[key.size()] == '=') {
        values.push_back(entry.substr(key.size() + 1));
      }
    }
    return values;
  };
  EXPECT_EQ(values_of("HOME"), std::vector<std::string>{"/tmp/home-root"});
  EXPECT_EQ(values_of("USERPROFILE"), std::vector<std::string>{"/tmp/home-root"});
  EXPECT_EQ(values_of("VRK_HOME"), std::vector<std::string>{"/tmp/home-root/.vrk"});
  EXPECT_EQ(values_of("VRK_TRAMPOLINE_GUARD"), std::vector<std::string>{"1"});
  EXPECT_EQ(values_of("FIXTURES_TEST_KEPT"), std::vector<std::string>{"kept"});
  EXPECT_STREQ(std::getenv("HOME"), "/somewhere/else")
      << "the suite's own environment is untouched";
}

// Calls registry functions directly, without the harness, so the failure arrives here as an
// exception. Entries 1 and 4 are scan_emits_file_drop_event and
// sollo_download_appends_pending_commune in the order that the Registry test fixes; changing that
// order means changing these indexes.
TEST(Scenarios, ACliThatCannotBeStartedStopsTheTestWithTheSpawnMessage) {
  struct Case {
    harness::TestFn test;
    std::string_view message_start;
  };
  const Case cases[] = {
      {file_drop::registry[1].fn, "listener failed to spawn: "},
      {file_drop::registry[4].fn, "sollo-download failed to spawn: "},
  };
  for (const Case& c : cases) {
    try {
      c.test();
      ADD_FAILURE() << "the test passed without a CLI";
    } catch (const harness::TestFailure& failure) {
      EXPECT_EQ(failure.message().rfind(c.message_start, 0), 0U) << failure.message();
      EXPECT_NE(failure.message().find(FDI_MISSING_ZANDLE), std::string::npos) << failure.message();
    }
  }
}

// The one check of the registry itself: names, order and ignore reasons, byte for byte.
TEST(Registry, HoldsTheTenTestsSortedWithTheFourWrapperPlaceholdersIgnored) {
  const std::pair<std::string_view, std::optional<std::string_view>> expected[] = {
      {"listener_emits_init_stale_signoff_status_for_stale_file", std::nullopt},
      {"scan_emits_file_drop_event", std::nullopt},
      {"signoff_listener_exits_zero", std::nullopt},
      {"sollo_download_appends_both_pending_when_both_exist", std::nullopt},
      {"sollo_download_appends_pending_commune", std::nullopt},
      {"stale_signoff_md_does_not_kill_fresh_live_start", std::nullopt},
      {"wrapper_consume_happy_path",
       "HARNESS GAP: requires WrapperState test-double + stub claude bin; tuple contract locked by "
       "Plan 02 file_drop_handler_tests (unit)"},
      {"wrapper_kind_validation_rejects_rogue_kind",
       "kind whitelist canonically covered by Plan 02 file_drop_handler_tests::H"},
      {"wrapper_path_validation_rejects_non_claude_dir",
       "path containment canonically covered by Plan 02 file_drop_handler_tests::G"},
      {"wrapper_retains_on_exit_nonzero",
       "HARNESS GAP: requires WrapperState test-double + stub claude bin; retain decision locked "
       "by "
       "Plan 02 unit tests"},
  };
  // This stops the test on a different size, because the loop uses one index for both tables.
  ASSERT_EQ(file_drop::registry.size(), std::size(expected));
  for (std::size_t at = 0; at < std::size(expected); ++at) {
    const harness::TestDesc& desc = file_drop::registry[at].desc;
    EXPECT_EQ(desc.name, expected[at].first);
    EXPECT_EQ(desc.ignore, expected[at].second.has_value()) << desc.name;
    EXPECT_EQ(desc.ignore_message, expected[at].second) << desc.name;
    // A live test's time budget is the limit of the CLI run it makes.
    const auto budget = desc.ignore ? std::chrono::milliseconds{0}
                        : desc.name.starts_with("sollo_download_")
                            ? std::chrono::milliseconds{10'000}
                            : std::chrono::milliseconds{15'000};
    // Ignored tests have a budget of zero, those named sollo_download_ have 10 s, and the other
    // live ones have 15 s.
    EXPECT_EQ(desc.time_budget, budget) << desc.name;
    if (desc.ignore) {
      // The ignored entries still hold a callable function, which has to return without throwing.
      // Live entries are not called here, since they would try to start the CLI.
      EXPECT_NO_THROW(file_drop::registry[at].fn()) << desc.name;
    }
  }
}

}  // namespace
}  // namespace suite_selftests
