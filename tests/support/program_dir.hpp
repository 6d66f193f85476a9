// The directory of the running program, held from its start: where the programs that ship with
// it (the spool reader) are found, wherever it was built, installed or copied to.
#pragma once

#include <string>

namespace suite {

/// The directory that held this program's file when the program started, open as an O_PATH
/// descriptor (so found again after a rename), and its path then, for messages.
struct ProgramDir {
  int fd = -1;
  std::string shown;
  /// Why there is no descriptor, when there is none.
  std::string problem;
};

/// The one ProgramDir of this process, taken from /proc/self/exe before main.
const ProgramDir& program_dir();

}  // namespace suite
