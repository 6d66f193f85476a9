// Shared pieces of the reference zandle's self-tests.
#include "support.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "cleanup/remove_tree.hpp"
#include "store/sqlite.hpp"

namespace reference_selftests {

// mkdtemp replaces the X characters inside the string itself, so the pattern must be writable and
// is copied to root_ only afterwards. root_ has to be set before work() is called, since that path
// is built from it.
Home::Home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zandle-ref-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot make a temporary home");
  }
  root_ = pattern;
  std::filesystem::create_directory(work());
}

// Runs also when a failed ASSERT returns early from a test, so the directory does not outlive the
// test body.
Home::~Home() {
  cleanup::remove_tree(root_);
}

// For agent "a" and kind "commune" this gives work/.claude/a-commune.md. It only builds the path
// and creates nothing.
std::filesystem::path Home::drop(std::string_view agent, std::string_view kind) const {
  return work() / ".claude" / (std::string(agent) + "-" + std::string(kind) + ".md");
}

std::filesystem::path Home::spool(std::string_view agent) const {
  return vrk() / "zandlery" / (std::string(agent) + "-sollo") / "spool.db";
}

// For agent "a" this gives .vrk/sollos/tracked/agents/a/live_context.md.
std::filesystem::path Home::context(std::string_view agent) const {
  return vrk() / "sollos" / "tracked" / "agents" / std::string(agent) / "live_context.md";
}

// The common base of both kinds of run, so they share the same environment, working directory and
// time limit.
runner::Invocation Home::in_home(const std::filesystem::path& program) const {
  runner::Invocation invocation(program);
  invocation.env("HOME", root_.string())
      .env("VRK_HOME", vrk().string())
      .current_dir(work())
      .time_limit(std::chrono::seconds(20));
  return invocation;
}

runner::Invocation Home::zandle(std::initializer_list<std::string_view> args) const {
  // The qualified name is needed because inside the class plain zandle means this method, not the
  // path of the binary.
  runner::Invocation invocation = in_home(reference_selftests::zandle);
  invocation.args(args);
  return invocation;
}

runner::Invocation Home::zandle_with_stdout(const std::filesystem::path& out,
                                            std::initializer_list<std::string_view> args) const {
  runner::Invocation invocation = in_home("/bin/sh");
  // The word "sh" after the script becomes $0, so the output path is $1 and, after the shift, "$@"
  // is the binary with its arguments. Passing them as parameters spares any quoting, and exec puts
  // the binary in the shell's place, so its exit code is the one reported.
  invocation
      .args({"-c", R"(out=$1; shift; exec "$@" >"$out")", "sh", out.string(),
             reference_selftests::zandle.string()})
      .args(args);
  return invocation;
}

void write_file(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a write that fails only at that point is still seen by the
  // check below.
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

void write_sparse_file(const std::filesystem::path& file, std::uintmax_t size) {
  // Creates the file, which resize_file needs, and empties an old one, so that every byte after
  // growing it reads as zero.
  write_file(file, "");
  std::filesystem::resize_file(file, size);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + file.string());
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void set_mtime(const std::filesystem::path& file, timespec when) {
  // utimensat takes the access time first and the modification time second.
  const timespec times[2] = {when, when};
  if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot set the time of " + file.string());
  }
}

timespec mtime_of(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot stat " + file.string());
  }
  return info.st_mtim;
}

timespec now_plus(std::time_t seconds) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec += seconds;
  return now;
}

// Any SQLite error yields an empty list, even after some rows were read, so callers can poll a
// spool that is still being set up.
std::vector<std::string> spool_bodies(const std::filesystem::path& spool) {
  if (!std::filesystem::exists(spool)) {
    return {};
  }
  std::vector<std::string> bodies;
  try {
    reference::store::Database db(spool, reference::store::OpenMode::read_write, 5000);
    reference::store::Statement select(db,
                                       "SELECT body FROM messages WHERE delivered = 0 ORDER BY id");
    while (select.step()) {
      bodies.push_back(select.column_text(0));
    }
  } catch (const reference::store::SqliteError&) {
    return {};  // a spool whose schema the listener has not written yet
  }
  return bodies;
}

std::future<runner::CapturedRun> start(runner::Invocation invocation) {
  // The async policy starts the run at once; a deferred one would wait until the future is asked.
  // The destructor of such a future blocks until the run has ended.
  return std::async(std::launch::async,
                    [invocation = std::move(invocation)] { return invocation.run(); });
}

bool eventually(const std::function<bool()>& condition) {
  // The steady clock keeps the limit right when the system time is changed.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) {
      // One last check, since the condition may have come true after the test in the loop head.
      return condition();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The links under /proc hold resolved paths, so `dir` must be given without symbolic links to
// match. The first match is returned.
pid_t find_process_in(const std::filesystem::path& dir) {
  std::error_code error;
  // Resolved for the same reason, as the exe link names the real file.
  const auto wanted_exe = std::filesystem::canonical(reference_selftests::zandle, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // A process may end during the scan or deny access to its links; the read then gives an empty
    // path, which does not match, and the scan goes on.
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path() / "cwd", ignored) == dir &&
        std::filesystem::read_symlink(entry.path() / "exe", ignored) == wanted_exe) {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return 0;
}

long largest_child_peak_rss_kib() {
  rusage usage{};
  if (::getrusage(RUSAGE_CHILDREN, &usage) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read the children's usage");
  }
  // Linux reports this field in KiB. It is a running maximum, so it never falls between tests.
  return usage.ru_maxrss;
}

std::vector<std::string> tree(const std::filesystem::path& dir) {
  std::vector<std::string> paths;
  std::error_code error;
  // The error code overloads keep a missing directory from throwing: the loop body is then never
  // entered. An error along the way ends the walk with the paths found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    paths.push_back(it->path().lexically_relative(dir).string());
  }
  // Directory order is unspecified, so sorting is what lets two snapshots be compared with ==.
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace reference_selftests
