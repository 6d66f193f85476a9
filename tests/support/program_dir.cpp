// The directory of the running program, taken once before main.
#include "program_dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace suite {

namespace {

ProgramDir find_program_dir() {
  ProgramDir dir;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    dir.problem = "cannot find the running program: /proc/self/exe: " + error.message();
    return dir;
  }
  dir.shown = program.parent_path().string();
  dir.fd = ::open(dir.shown.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd < 0) {
    dir.problem = dir.shown + ": " + std::strerror(errno);  // NOLINT(concurrency-mt-unsafe)
  }
  return dir;
}

// Taken while the process has one thread and its file is surely where it was started from; the
// descriptor stays open for the life of the process.
const ProgramDir held_program_dir = find_program_dir();

}  // namespace

const ProgramDir& program_dir() {
  return held_program_dir;
}

}  // namespace suite
