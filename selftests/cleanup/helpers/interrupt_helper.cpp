// A program for the cleanup tests: a tracked home, runs, then a signal or the end-of-run cleanup.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cleanup/interrupt.hpp"
#include "cleanup/remove_tree.hpp"
#include "runner/invocation.hpp"
#include "support/interrupt_tracker.hpp"

namespace {

namespace fs = std::filesystem;

// Makes and tracks HOME with a file in HOME/sub, and `files` more empty files in HOME/many, which
// make its removal take a while. A held home is also held open until the process ends.
void track_home(const fs::path& home, long files = 0, bool held = false) {
  cleanup::track_new_directory([&home, files] {
    fs::create_directories(home / "sub");
    std::ofstream(home / "sub" / "file") << "content\n";
    fs::create_directories(home / "many");
    const int many = ::open((home / "many").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (long i = 0; i < files && many >= 0; ++i) {
      ::close(::openat(many, std::to_string(i).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
    ::close(many);
    return home;
  });
  if (held) {
    cleanup::hold_directory(home, ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
}

// Runs `SLEEPER sleep PIDFILE` for each PIDFILE at once, on threads of their own, without a time
// limit; returns only if they all end, which the signal should prevent.
int run_sleepers(const char* sleeper, std::span<char*> pid_files) {
  std::vector<std::thread> runs;
  for (const char* pid_file : pid_files) {
    runs.emplace_back([sleeper, pid_file] {
      try {
        runner::Invocation(sleeper)
            .args({"sleep", pid_file})
            .tracked_by(suite::interrupt_tracker())
            .run();
        std::cerr << "a sleeper ended before the signal came\n";
      } catch (const runner::RunError& error) {
        std::cerr << error.what() << '\n';
      }
    });
  }
  for (std::thread& run : runs) {
    run.join();
  }
  return 1;
}

// Runs `ESCAPER escape HOME/late PIDFILE`, whose background process leaves its session and keeps
// making HOME/late, then removes HOME as a test would. The run's end killed that process, so
// HOME/late must not appear again; then it cleans up as the suite's main does. Exits 0, or 3
// when the home was made anew.
int escape(const fs::path& home, const char* escaper, const char* pid_file) {
  track_home(home);
  const fs::path late = home / "late";
  const runner::CapturedRun run = runner::Invocation(escaper)
                                      .args({"escape", late.c_str(), pid_file})
                                      .time_limit(std::chrono::seconds(20))
                                      .tracked_by(suite::interrupt_tracker())
                                      .run();
  if (run.exit_code != 0) {
    std::cerr << "the escaping program failed: " << run.err << '\n';
    return 2;
  }
  cleanup::remove_tree(home);
  cleanup::forget_directory(home);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const bool made_anew = fs::exists(late);
  cleanup::clean_up_before_exit();
  if (made_anew) {
    std::cerr << "the escaped process made the home anew after its run\n";
    return 3;
  }
  return 0;
}

// Cleans up as the suite's main does, then sends itself `signo` before it returns 0; the signal
// comes after the exit status was settled and must not change it.
int signal_after_the_end(int signo) {
  cleanup::clean_up_before_exit();
  const int status = cleanup::settle_exit_status(0);
  ::kill(::getpid(), signo);
  // Time for the watcher to act on it, were it to.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return status;
}

// Writes to a pipe that nobody reads any more.
int write_to_closed_pipe() {
  int ends[2];
  if (::pipe(ends) != 0 || ::close(ends[0]) != 0) {
    return 2;
  }
  constexpr std::string_view text = "nobody reads this\n";
  if (::write(ends[1], text.data(), text.size()) < 0) {
    std::cerr << "write failed: " << std::strerror(errno) << '\n';
    return errno == EPIPE ? 0 : 1;
  }
  return 1;
}

int usage() {
  std::cerr << "usage: interrupt_helper wait HOME SLEEPER PIDFILE...\n"
               "       interrupt_helper wait-held HOME SLEEPER PIDFILE...\n"
               "       interrupt_helper wait-long HOME SLEEPER FILES PIDFILE...\n"
               "       interrupt_helper escape HOME ESCAPER PIDFILE\n"
               "       interrupt_helper closed-pipe\n"
               "       interrupt_helper signal-after-the-end\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  cleanup::install_interrupt_cleanup();
  const std::span<char*> args(argv, static_cast<std::size_t>(argc));
  const std::string_view mode = args.size() > 1 ? args[1] : "";
  if (mode == "wait" && args.size() >= 5) {
    track_home(args[2]);
    return run_sleepers(args[3], args.subspan(4));
  }
  if (mode == "wait-held" && args.size() >= 5) {
    track_home(args[2], 0, true);
    return run_sleepers(args[3], args.subspan(4));
  }
  if (mode == "wait-long" && args.size() >= 6) {
    track_home(args[2], std::strtol(args[4], nullptr, 10));
    return run_sleepers(args[3], args.subspan(5));
  }
  if (mode == "escape" && args.size() == 5) {
    return escape(args[2], args[3], args[4]);
  }
  if (mode == "signal-after-the-end") {
    return signal_after_the_end(SIGINT);
  }
  if (mode == "closed-pipe") {
    return write_to_closed_pipe();
  }
  return usage();
}
