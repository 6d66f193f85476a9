// The removal of homes whose CLI traps it: a left process swapping names above a moved home, an
// immutable home, a mount inside, one that never answers, a home that denies its owner access.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../cleanup/root_traps.hpp"
#include "scripted_zandle/unanswered_mount.hpp"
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
    // Named once: the home goes by one removal.
    const std::string line = line_after(run.err, "left on disk: ");
    std::size_t times = 0;
    for (std::size_t at = line.find(named); at != std::string::npos;
         at = line.find(named, at + 1)) {
      ++times;
    }
    EXPECT_EQ(times, 1U) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    fs::remove_all(home);
  }
}

// As an ordinary user, whom permission bits stop: a CLI that takes every permission from its home
// leaves it to the one removal from the held descriptor, which adds the owner's bits to the home
// itself, removes it and names nothing as left.
TEST_F(HomeRemoval, AHomeThatDeniesItsOwnerAccessGoesAndNothingIsNamedAsLeft) {
  constexpr uid_t nobody = 65534;
  const suite::TempDir tmp("removal_tmp-");
  runner::Invocation suite = suite_invocation("home-mode-000", "", "", tmp.path().string());
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(tmp.path().c_str(), nobody, nobody), 0) << std::strerror(errno);
    suite = wrapped_suite_invocation("/usr/bin/setpriv",
                                     {"--reuid=65534", "--regid=65534", "--clear-groups"},
                                     "home-mode-000", "", tmp.path().string());
  }
  const runner::CapturedRun run =
      suite.args({"--exact", "sollo_download_appends_pending_commune"}).run();
  // The CLI took the home from the suite's own look-ups too, so the test fails; it ran to its end.
  EXPECT_EQ(run.exit_code, 101) << shown(run.out) << run.err;
  EXPECT_EQ(run.err.find("left on disk"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(tmp.path())) << names_in(tmp.path());
}

// The mount points below `dir` that this process's mount table lists, deepest first.
std::vector<fs::path> mounts_below(const fs::path& dir) {
  std::vector<fs::path> found;
  std::ifstream table("/proc/self/mountinfo");
  const std::string prefix = dir.string() + "/";
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string skipped;
    std::string point;
    fields >> skipped >> skipped >> skipped >> skipped >> point;
    // The table writes a blank, a tab, a line end and a backslash as octal escapes.
    std::string unescaped;
    for (std::size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && i + 3 < point.size()) {
        unescaped += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        unescaped += point[i];
      }
    }
    if (unescaped.starts_with(prefix)) {
      found.emplace_back(unescaped);
    }
  }
  std::sort(found.begin(), found.end(), std::greater<>());
  return found;
}

// The socket the scripted zandle hands its unanswering FUSE connections to, named in the suite's
// environment. The connections stay unanswered while the suite runs, whatever becomes of the
// CLI's processes; end() (or the destructor, also when the test fails) aborts them by closing
// the last descriptor of each, and then detaches every mount below `tmp`, so that none is left.
class UnansweredConnections {
 public:
  explicit UnansweredConnections(fs::path tmp)
      : tmp_(std::move(tmp)), socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
  }
  UnansweredConnections(const UnansweredConnections&) = delete;
  UnansweredConnections& operator=(const UnansweredConnections&) = delete;
  ~UnansweredConnections() { end(); }

  std::string socket_path() const { return (socket_dir_.path() / "s").string(); }

  void end() {
    for (;;) {
      char byte = 0;
      iovec payload{&byte, 1};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
      msghdr message{};
      message.msg_iov = &payload;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      if (socket_ < 0 || ::recvmsg(socket_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) < 0) {
        break;
      }
      for (cmsghdr* rights = CMSG_FIRSTHDR(&message); rights != nullptr;
           rights = CMSG_NXTHDR(&message, rights)) {
        if (rights->cmsg_level == SOL_SOCKET && rights->cmsg_type == SCM_RIGHTS) {
          int fd = -1;
          std::memcpy(&fd, CMSG_DATA(rights), sizeof fd);
          ::close(fd);
        }
      }
    }
    if (socket_ >= 0) {
      // A descriptor still on its way goes with the socket, which aborts its connection too.
      ::close(socket_);
      socket_ = -1;
    }
    for (const fs::path& mount_point : mounts_below(tmp_)) {
      ::umount2(mount_point.c_str(), MNT_DETACH);
    }
  }

 private:
  fs::path tmp_;
  const suite::TempDir socket_dir_{"fuse_socket-"};
  int socket_ = -1;
};

// Whether an unanswering FUSE mount can be made in `dir` here; "" when it can, else why not.
std::string no_unanswered_mount(const fs::path& dir) {
  const fs::path probe = dir / "probe";
  fs::create_directory(probe);
  std::string error;
  const int fd = cleanup_selftests::mount_unanswered_fuse(probe, error);
  if (fd >= 0) {
    ::close(fd);
    ::umount2(probe.c_str(), MNT_DETACH);
  }
  fs::remove(probe);
  return error;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A CLI that leaves an unanswering FUSE mount in its home (in it, or over VRK_HOME after writing
// the evidence there): the look-ups read nothing on that mount and say so, the removal leaves the
// mount point and names it, and the suite ends. A later run's start-up sweep of that stale home
// ends as well and names what it left. Nothing waits on the mount until it is aborted.
TEST_F(HomeRemoval, AMountThatNeverAnswersHoldsNeitherTheTestNorALaterRunsSweep) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "the CLI needs root to mount";
  }
  struct Case {
    std::string_view mode;
    std::string_view test;
    // The mount point, below the home; "" for the home itself.
    std::string_view mounted;
    // The note of what was not read, up to the home's path; "" when the test passes.
    std::string_view note;
  };
  const Case cases[] = {
      {"unanswered-mount-in-home", "sollo_download_appends_pending_commune", "m", ""},
      // The look-ups start from the held home below the mount, and so does the removal.
      {"unanswered-mount-over-home", "sollo_download_appends_pending_commune", "", ""},
      {"unanswered-mount-on-vrk-home", "sollo_download_appends_pending_commune", ".vrk",
       "note: context file "},
      {"unanswered-mount-on-vrk-home", "scan_emits_file_drop_event", ".vrk", "note: spool "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::string(c.test));
    const suite::TempDir tmp("removal_tmp-");
    if (const std::string why = no_unanswered_mount(tmp.path()); !why.empty()) {
      GTEST_SKIP() << "no unanswering FUSE mount here: " << why;
    }
    UnansweredConnections connections(tmp.path());
    runner::Invocation first = suite_invocation(c.mode, log(), "", tmp.path().string());
    first.env(scripted_zandle::fuse_socket_variable, connections.socket_path())
        .args({"--exact", c.test})
        .time_limit(60s);
    auto start = std::chrono::steady_clock::now();
    const runner::CapturedRun run = first.run();
    const double first_took = seconds_since(start);
    // Names only, read from the directory: nothing here may look into the mount yet.
    const std::vector<std::string> names = sorted_names_in(tmp.path());
    ASSERT_EQ(names.size(), 1U) << names_in(tmp.path());
    const fs::path home = tmp.path() / names[0];
    const fs::path mount_point = c.mounted.empty() ? home : home / c.mounted;
    const std::string left =
        fmt::format("{:?} (a mount point, left with what is below it)", mount_point.string());
    EXPECT_FALSE(run.timed_out) << "the suite still ran after " << first_took << " s";
    EXPECT_EQ(run.exit_code, c.note.empty() ? 0 : 101) << shown(run.out) << run.err;
    EXPECT_EQ(line_after(run.err, "home of " + std::string(c.test) + " left on disk: "), left)
        << run.err;
    if (!c.note.empty()) {
      EXPECT_EQ(line_after(run.out, c.note).substr(line_after(run.out, c.note).find(" was not")),
                " was not read: " + (home / ".vrk").string() + ": is a mount point, not entered")
          << shown(run.out);
    }

    start = std::chrono::steady_clock::now();
    runner::CapturedRun sweep = suite_invocation("correct", "", "", tmp.path().string())
                                    .args({"--exact", "no_such_test"})
                                    .time_limit(60s)
                                    .run();
    const double sweep_took = seconds_since(start);
    EXPECT_FALSE(sweep.timed_out) << "the sweep still ran after " << sweep_took << " s";
    EXPECT_EQ(sweep.exit_code, 0) << sweep.out << sweep.err;
    // A mount at a stale home's name is no home to sweep: the sweep does not open it.
    EXPECT_EQ(line_after(sweep.err, "stale homes left on disk: "), c.mounted.empty() ? "" : left)
        << sweep.err;
    std::cout << "[ timing ] " << c.mode << " " << c.test << ": the run " << first_took
              << " s, a later run's sweep " << sweep_took << " s\n";

    connections.end();
    EXPECT_EQ(names_in(home), c.mounted.empty() ? "" : std::string(c.mounted) + " ")
        << "what is not on the mount went";
  }
}

}  // namespace
}  // namespace scenarios_selftests
