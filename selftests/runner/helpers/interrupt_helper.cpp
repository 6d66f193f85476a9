// A program for the interrupt tests: tracks a directory, starts a sleeper and waits for a signal.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>

#include "cleanup/interrupt.hpp"
#include "runner/invocation.hpp"

// Usage: interrupt_helper HOME SLEEPER PIDFILE
// Makes the directory HOME (with a file and a subdirectory in it) tracked for cleanup, then runs
// `SLEEPER sleep PIDFILE` without a time limit. The test signals this process once PIDFILE
// exists, and expects HOME gone and the sleeper dead afterwards.
int main(int argc, char** argv) {
  cleanup::install_interrupt_cleanup();
  const std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (args.size() != 4) {
    std::cerr << "usage: interrupt_helper HOME SLEEPER PIDFILE\n";
    return 2;
  }
  const std::filesystem::path home = cleanup::track_new_directory([&args] {
    std::filesystem::path dir = args[1];
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "file") << "content\n";
    return dir;
  });
  try {
    const runner::CapturedRun run = runner::Invocation(args[2]).args({"sleep", args[3]}).run();
    std::cerr << "the sleeper ended before the signal came\n";
  } catch (const runner::RunError& error) {
    std::cerr << error.what() << '\n';
  }
  return 1;
}
