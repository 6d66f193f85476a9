// The removal of homes whose CLI traps it: a left process swapping names above a moved home, an
// immutable home, a mount inside.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../cleanup/root_traps.hpp"
#include "suite_run.hpp"
#include "support/temp_dir.hpp"

namespace scenarios_selftests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HomeRemoval : public SuiteRunTest {};

// The CLI moved its home to "<home>-x/d/h", put "d.link", a link to a tree outside that holds an
// "h" of its own, beside "d", and left a process that keeps swapping the two names. Each home
// goes from the suite's own handle, and the outside tree stays as it was.
TEST_F(HomeRemoval, AMovedHomeGoesWhileALeftProcessSwapsTheNamesAboveItAndNothingOutsideChanges) {
  const suite::TempDir outside("removal_outside-");
  const suite::TempDir tmp("removal_tmp-");
  constexpr int runs = 20;
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE(i);
    // One test at a time: each run of the CLI records the whole outside tree as it leaves it.
    const SuiteRun run =
        run_suite("moves-home-under-name-swapper", {"--test-threads", "1", "sollo_download"}, log(),
                  outside.path().string(), tmp.path().string());
    EXPECT_EQ(run.exit_code, 0) << shown(run.out) << run.err;
    expect_outside_files_unchanged(outside.path());
    // Two homes, each moved below a "-x" directory, whose real "d" is left empty.
    const std::vector<std::string> names = sorted_names_in(tmp.path());
    EXPECT_EQ(names.size(), 2U) << names_in(tmp.path());
    for (const std::string& name : names) {
      const fs::path x = tmp.path() / name;
      const fs::path d = fs::is_symlink(x / "d") ? x / "d.link" : x / "d";
      EXPECT_TRUE(fs::is_empty(d)) << name << " still holds " << names_in(d);
      fs::remove_all(x);
    }
  }
}

// Where the removal of a home stops, the rest of it stays, nothing outside it changes (not the
// mode of the temp dir, not a tree mounted into it), and a line on stderr names what is left.
TEST_F(HomeRemoval, WhereAHomesRemovalStopsTheRestStaysAndALineNamesIt) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "the CLI needs root to make its home immutable or to mount into it";
  }
  struct Case {
    std::string_view mode;
    // What the line names as left, below the home.
    std::string_view left;
    std::string_view why;
    // Tries on a scratch directory what the CLI will do; "" when it works here.
    std::string (*probe)(const fs::path& dir);
    // Undoes it in the home the suite left.
    void (*undo)(const fs::path& home);
  };
  const Case cases[] = {
      {"immutable-home", "/.claude", "Operation not permitted",
       [](const fs::path& dir) {
         const std::string error = cleanup_selftests::set_immutable(dir, true);
         return error.empty() ? cleanup_selftests::set_immutable(dir, false) : error;
       },
       [](const fs::path& home) { EXPECT_EQ(cleanup_selftests::set_immutable(home, false), ""); }},
      {"bind-mounts-in-home", "/m", "a mount point, left with what is below it",
       [](const fs::path& dir) {
         if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
           return std::string(std::strerror(errno));
         }
         ::umount2(dir.c_str(), MNT_DETACH);
         return std::string();
       },
       [](const fs::path& home) { EXPECT_EQ(::umount2((home / "m").c_str(), MNT_DETACH), 0); }},
  };
  const std::string test = "sollo_download_appends_pending_commune";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const suite::TempDir outside("removal_outside-");
    const suite::TempDir tmp("removal_tmp-");
    fs::create_directory(tmp.path() / "probe");
    if (const std::string error = c.probe(tmp.path() / "probe"); !error.empty()) {
      GTEST_SKIP() << c.mode << " cannot be acted out here: " << error;
    }
    fs::remove(tmp.path() / "probe");
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_exec);
    const SuiteRun run =
        run_suite(c.mode, {"--exact", test}, log(), outside.path().string(), tmp.path().string());
    const std::vector<std::string> names = sorted_names_in(tmp.path());
    ASSERT_EQ(names.size(), 1U) << names_in(tmp.path());
    const fs::path home = tmp.path() / names[0];
    c.undo(home);
    EXPECT_EQ(run.exit_code, 0) << shown(run.out) << run.err;
    EXPECT_EQ(fs::status(tmp.path()).permissions(), fs::perms::owner_all | fs::perms::group_read |
                                                        fs::perms::group_exec |
                                                        fs::perms::others_exec);
    expect_outside_files_unchanged(outside.path());
    const std::string named = fmt::format("{:?} ({})", home.string() + std::string(c.left), c.why);
    EXPECT_TRUE(run.err.starts_with("home of " + test + " left on disk: ")) << run.err;
    EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    fs::remove_all(home);
  }
}

}  // namespace
}  // namespace scenarios_selftests
