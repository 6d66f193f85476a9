// Runs a program through the runner with a 1 s limit and a capture cap of one byte per stream,
// in a process that a test stops and continues meanwhile, and says how the run ended.
//
// Usage: stopped_runner PID_FILE PROGRAM [ARG...]. Writes its pid to PID_FILE first, then
// "timed out: yes|no, exit code: N|none" on stdout; exits 0, or 2 when the run failed.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "runner/invocation.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: stopped_runner PID_FILE PROGRAM [ARG...]\n";
    return 2;
  }
  std::ofstream(argv[1]) << ::getpid() << '\n';
  runner::Invocation command{argv[2]};
  command.args(std::vector<std::string>(argv + 3, argv + argc))
      .time_limit(std::chrono::seconds(1))
      .capture_cap(1);
  try {
    const runner::CapturedRun run = command.run();
    std::cout << "timed out: " << (run.timed_out ? "yes" : "no")
              << ", exit code: " << (run.exit_code ? std::to_string(*run.exit_code) : "none")
              << '\n';
    return 0;
  } catch (const runner::RunError& error) {
    std::cerr << error.what() << '\n';
    return 2;
  }
}
