// The floor of the suite's cost: the work its six live tests cannot do without, written plainly,
// one test after another (--serial) or side by side on as many threads as the suite would use.
// Each makes the same home, drops and CLI run as its test, reads the spool with a plain SQLite
// loop in this process and the context file with a plain read, checks what its test checks and
// removes the home; nothing else: no harness, no held-descriptor look-ups, no reader process, no
// reports, no sweep of stale homes, no interrupt clean-up. Exits 1 when a test fails.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/escape.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): for posix_spawn

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string cli() {
  // An unset ZANDLE_EXECUTABLE and an empty one both fall back to FDI_FLOOR_ZANDLE.
  const char* chosen = std::getenv("ZANDLE_EXECUTABLE");  // NOLINT(concurrency-mt-unsafe)
  return chosen != nullptr && *chosen != '\0' ? chosen : FDI_FLOOR_ZANDLE;
}

void write_file(const fs::path& path, std::string_view text) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // test goes on to start the CLI that reads the file.
  std::ofstream(path, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string read_file(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so a missing context file fails the
  // checks on its text instead of throwing.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A test's home, as the suite lays it out, removed at the end.
class Home {
 public:
  Home() {
    // mkdtemp replaces the six X characters in place, so the name has to be a mutable string and
    // holds the real path afterwards.
    std::string name = (fs::temp_directory_path() / "fdi_floor-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
      throw std::runtime_error("cannot make a home");
    }
    root_ = name;
    const fs::path claude = root_ / ".claude";
    fs::create_directories(claude / "plugins");
    // The path lands inside JSON string literals, so it is escaped first. In the format below
    // doubled braces are literal ones: a CLI at /x/z gives {"env":{"ZANDLE":"/x/z","LIVE":"/x/z
    // live"},"hooks":{}}.
    const std::string path = base::escape_json(cli());
    write_file(claude / "settings.json",
               fmt::format(R"({{"env":{{"ZANDLE":"{0}","LIVE":"{0} live"}},"hooks":{{}}}})", path));
    write_file(claude / "LIVE_AGENT_IDS.json", R"({"ids":[],"last_used":""})");
    // Makes both the directory that run_cli() starts the CLI in and the one below it where drop()
    // places files; write_file() makes no directories.
    fs::create_directories(work() / ".claude");
  }
  // A copy would share the root, and the first of the two to be destroyed would remove it under
  // the other.
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;
  ~Home() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // also runs while an exception from a test unwinds.
    std::error_code error;
    fs::remove_all(root_, error);
  }

  const fs::path& root() const { return root_; }
  fs::path work() const { return root_ / "work"; }
  fs::path drop(std::string_view agent, std::string_view kind) const {
    return work() / ".claude" / fmt::format("{}-{}.md", agent, kind);
  }

 private:
  fs::path root_;
};

// "<prefix>-<pid>-<nanoseconds since the Unix epoch>", as the suite names its agents.
std::string agent_name(std::string_view prefix) {
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return fmt::format("{}-{}-{}", prefix, ::getpid(), now.count());
}

struct Run {
  // Until waitpid fills it in, -1 does not count as a normal exit, so exited_zero() is false; the
  // same holds for a CLI that SIGKILL ended.
  int status = -1;
  std::string out;
  std::string err;
  bool exited_zero() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs the CLI in the home's work dir with its environment, in a group of its own, both outputs
// drained until they close; the group is killed at `limit`.
Run run_cli(const Home& home, std::vector<std::string> args, std::chrono::milliseconds limit) {
  std::vector<std::string> env;
  // Inherited values of the four variables set below are left out, so that the child sees one
  // entry for each and not the caller's real home. Everything else is passed on.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("HOME=") && !text.starts_with("USERPROFILE=") &&
        !text.starts_with("VRK_HOME=") && !text.starts_with("VRK_TRAMPOLINE_GUARD=")) {
      env.emplace_back(text);
    }
  }
  const std::string root = home.root().string();
  env.insert(env.end(), {"HOME=" + root, "USERPROFILE=" + root, "VRK_HOME=" + root + "/.vrk",
                         "VRK_TRAMPOLINE_GUARD=1"});
  // envp and argv only point into the strings of env and args, so neither vector may change
  // between here and the spawn. Both arrays must end with a null pointer.
  std::vector<char*> envp;
  for (std::string& entry : env) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::string program = cli();
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  int out[2];
  int err[2];
  // Close-on-exec keeps these ends out of the CLIs that other threads start at the same moment; a
  // write end held there would put off the end of file here. The dup2 actions below give this
  // child copies without the flag.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make pipes");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const std::string work = home.work().string();
  // The directory changes in the child only: this process has a single working directory, which
  // all test threads share.
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's own pid, so that kill(-pid) below reaches
  // the CLI and its descendants in that group, but not this process.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  ::close(err[1]);
  Run run;
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("cannot start the CLI");
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  char buffer[65536];
  // A stream ends only when its last write end is closed, also those inherited by processes the
  // CLI started. The parent closed its own copies above, or the end would not come before the
  // deadline.
  while (streams[0].fd >= 0 || streams[1].fd >= 0) {
    // The cast cuts down to whole milliseconds, so 0.4 ms left counts as none. Testing for that
    // first also keeps a negative timeout from poll, which would wait without limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms || ::poll(streams, 2, static_cast<int>(left.count())) == 0) {
      ::kill(-pid, SIGKILL);
      // What was read so far stays in the result, so a test can still check the output of a run
      // that was cut off.
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a closed write end may report only POLLHUP, and the
      // read then returns 0. Reading at most 64 KiB from each stream per round keeps either pipe
      // from staying full and blocking the CLI.
      if (streams[i].fd >= 0 && streams[i].revents != 0) {
        const ssize_t got = ::read(streams[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          ::close(streams[i].fd);
          // poll skips entries with a negative descriptor, and the loop ends once both are
          // negative.
          streams[i].fd = -1;
        }
      }
    }
  }
  // Streams are still open here only when the deadline broke the loop.
  for (const pollfd& stream : streams) {
    if (stream.fd >= 0) {
      ::close(stream.fd);
    }
  }
  ::waitpid(pid, &run.status, 0);
  return run;
}

Run run_listener(const Home& home, const std::string& agent, bool with_pulse) {
  std::vector<std::string> args = {"poll", agent, "listen", "--setup", "--timeout", "800"};
  if (with_pulse) {
    args.insert(args.end(), {"--pulse-interval", "3"});
  }
  // The 15 s are run_cli's own limit, after which the group is killed, whatever the CLI makes of
  // its --timeout.
  return run_cli(home, std::move(args), 15s);
}

Run run_download(const Home& home, const std::string& agent) {
  return run_cli(home, {"live", "sollo-download", agent}, 10s);
}

// The undelivered bodies of the agent's spool, read with the plain loop of SQLite's own API.
std::vector<std::string> undelivered_bodies(const Home& home, const std::string& agent) {
  // The .vrk here is the VRK_HOME that run_cli() sets. Agent scan1-7-9 has its spool in
  // .vrk/zandlery/scan1-7-9-sollo/spool.db.
  const fs::path spool = home.root() / ".vrk" / "zandlery" / (agent + "-sollo") / "spool.db";
  std::vector<std::string> bodies;
  sqlite3* db = nullptr;
  // Opened read-only, so a spool the CLI did not make is not created here; the result is then
  // empty and any_event() is false. SQLite may hand out a handle even when opening fails, so the
  // close stands outside this block.
  if (sqlite3_open_v2(spool.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT body FROM messages WHERE delivered = 0 ORDER BY id ASC", -1,
                       &statement, nullptr);
    // The statement stays null when preparing fails, for instance without a messages table;
    // finalizing null does nothing.
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
      if (sqlite3_column_type(statement, 0) == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // The text pointer holds only until the next step, so the bytes are copied now, with their
        // length, which keeps any embedded zero byte.
        bodies.emplace_back(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return bodies;
}

bool any_event(const std::vector<std::string>& bodies, std::string_view kind) {
  // For commune this looks for kind="commune"; it must stand in the same body as the file_drop
  // type, not in another message.
  const std::string wanted = fmt::format(R"(kind="{}")", kind);
  return std::ranges::any_of(bodies, [&wanted](const std::string& body) {
    return contains(body, R"(type="file_drop")") && contains(body, wanted);
  });
}

std::string context_file(const Home& home, const std::string& agent) {
  return read_file(home.root() / ".vrk" / "sollos" / "tracked" / "agents" / agent /
                   "live_context.md");
}

// Both headers stop after "written ", so that the checks do not depend on what follows it.
constexpr std::string_view commune_header = "## Pending Commune (written ";
constexpr std::string_view signoff_header = "## Pending Signoff (written ";

bool in_order(std::string_view text, std::string_view first, std::string_view second) {
  const std::size_t at = text.find(first);
  const std::size_t later = text.find(second);
  // Compares first occurrences. Without the npos tests a missing second part would pass, since
  // npos is larger than any position.
  return at != std::string_view::npos && later != std::string_view::npos && at < later;
}

bool listener_emits_init_stale_signoff_status_for_stale_file() {
  const Home home;
  const std::string agent = agent_name("inistale");
  write_file(home.drop(agent, "signoff"), "stale body");
  // The pause puts the drop's modification time clearly before the listener's start, which makes
  // it stale. The exit status is not checked here.
  std::this_thread::sleep_for(50ms);
  const Run run = run_listener(home, agent, false);
  return contains(run.err, "INIT-STALE-SIGNOFF:" + agent) && !contains(run.err, "signoff dropped");
}

bool scan_emits_file_drop_event() {
  const Home home;
  const std::string agent = agent_name("scan1");
  write_file(home.drop(agent, "commune"), "phase 30 scan-emit test body");
  const Run run = run_listener(home, agent, true);
  // The spool is read only after the listener has ended, and not at all when it failed.
  return run.exited_zero() && any_event(undelivered_bodies(home, agent), "commune");
}

bool signoff_listener_exits_zero() {
  const Home home;
  const std::string agent = agent_name("sgnf");
  const fs::path drop = home.drop(agent, "signoff");
  write_file(drop, "phase 30 e2e signoff body");
  const int fd = ::open(drop.c_str(), O_WRONLY | O_CLOEXEC);
  // The first entry, the access time, is left as it is; the second sets the modification time 60
  // seconds ahead. Written at 1000, the file is dated 1060, later than the listener's start, so it
  // is not a stale drop like those of the other signoff tests.
  timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 60, 0}};
  ::futimens(fd, times);
  ::close(fd);
  const Run run = run_listener(home, agent, false);
  return run.exited_zero() && contains(run.err, "signoff dropped") &&
         any_event(undelivered_bodies(home, agent), "signoff");
}

bool sollo_download_appends_both_pending_when_both_exist() {
  const Home home;
  const std::string agent = agent_name("ctxd2");
  const fs::path commune = home.drop(agent, "commune");
  const fs::path signoff = home.drop(agent, "signoff");
  write_file(commune, "commune body one");
  write_file(signoff, "signoff body two");
  const Run run = run_download(home, agent);
  const std::string context = context_file(home, agent);
  // The commune must come before the signoff both in the output and in the context file, and both
  // drops must still exist: a download may not use them up.
  return run.exited_zero() && in_order(run.out, commune_header, signoff_header) &&
         contains(run.out, "commune body one") && contains(run.out, "signoff body two") &&
         fs::exists(commune) && fs::exists(signoff) &&
         in_order(context, commune_header, signoff_header) &&
         contains(context, "commune body one") && contains(context, "signoff body two");
}

bool sollo_download_appends_pending_commune() {
  const Home home;
  const std::string agent = agent_name("ctxd");
  const fs::path drop = home.drop(agent, "commune");
  write_file(drop, "delta content for SC6");
  const Run run = run_download(home, agent);
  const std::string context = context_file(home, agent);
  return run.exited_zero() && contains(run.out, commune_header) &&
         contains(run.out, "delta content for SC6") && fs::exists(drop) &&
         contains(context, commune_header) && contains(context, "delta content for SC6");
}

bool stale_signoff_md_does_not_kill_fresh_live_start() {
  const Home home;
  const std::string agent = agent_name("stalesig");
  write_file(home.drop(agent, "signoff"), "gen42-stale-signoff-body-marker-XYZ");
  std::this_thread::sleep_for(50ms);
  const Run run = run_listener(home, agent, false);
  // The counterpart of the stale-signoff test above: it checks only that the old drop is neither
  // taken as a signoff nor shown as pending on stdout.
  return !contains(run.err, "signoff dropped") && !contains(run.out, "<zandle_pending_signoff");
}

struct LiveTest {
  std::string_view name;
  bool (*fn)();
};

// Makes the printed name from the function's own identifier, so the two cannot drift apart.
#define FDI_FLOOR_TEST(name) \
  LiveTest {                 \
#name, name              \
  }
const LiveTest live_tests[] = {
    FDI_FLOOR_TEST(listener_emits_init_stale_signoff_status_for_stale_file),
    FDI_FLOOR_TEST(scan_emits_file_drop_event),
    FDI_FLOOR_TEST(signoff_listener_exits_zero),
    FDI_FLOOR_TEST(sollo_download_appends_both_pending_when_both_exist),
    FDI_FLOOR_TEST(sollo_download_appends_pending_commune),
    FDI_FLOOR_TEST(stale_signoff_md_does_not_kill_fresh_live_start),
};
#undef FDI_FLOOR_TEST

}  // namespace

int main(int argc, char** argv) {
  const bool serial = argc > 1 && std::string_view(argv[1]) == "--serial";
  const std::size_t count = std::size(live_tests);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    // Each fetch of the shared counter hands an index to one worker only, so each test runs once
    // however many threads there are. A worker stops at its first index past the end.
    for (std::size_t i = next++; i < count; i = next++) {
      bool passed = false;
      // An exception that left a thread's function would end the whole process, so a throwing test
      // counts as failed and the worker goes on.
      try {
        passed = live_tests[i].fn();
      } catch (...) {
        passed = false;
      }
      if (!passed) {
        failed = true;
        std::cerr << "failed: " << std::string(live_tests[i].name) + "\n";
      }
    }
  };
  if (serial) {
    work();
  } else {
    // hardware_concurrency() may return 0 when it is unknown. With six tests, 0 gives 1 thread, 4
    // gives 4 and 16 gives 6.
    const std::size_t threads_wanted =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, count);
    // The jthreads join when this vector goes out of scope, so all tests are done before the
    // failure flag is read for the exit status.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < threads_wanted; ++i) {
      threads.emplace_back(work);
    }
  }
  return failed ? 1 : 0;
}
