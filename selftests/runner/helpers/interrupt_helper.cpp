// A program for the interrupt tests: tracks a directory, starts sleepers and waits for a signal.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cleanup/interrupt.hpp"
#include "runner/invocation.hpp"

// Usage: interrupt_helper HOME SLEEPER PIDFILE...
// Makes the directory HOME (with a file and a subdirectory in it) tracked for cleanup, then runs
// `SLEEPER sleep PIDFILE` for each PIDFILE at once, on threads of their own, without a time
// limit. The test signals this process once every PIDFILE exists, and expects HOME gone and
// every sleeper dead afterwards.
int main(int argc, char** argv) {
  cleanup::install_interrupt_cleanup();
  const std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (args.size() < 4) {
    std::cerr << "usage: interrupt_helper HOME SLEEPER PIDFILE...\n";
    return 2;
  }
  cleanup::track_new_directory([&args] {
    std::filesystem::path dir = args[1];
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "file") << "content\n";
    return dir;
  });
  std::vector<std::thread> runs;
  for (const char* pid_file : args.subspan(3)) {
    runs.emplace_back([sleeper = args[2], pid_file] {
      try {
        runner::Invocation(sleeper).args({"sleep", pid_file}).run();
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
