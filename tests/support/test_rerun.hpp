// The line that runs one test of the suite again when pasted into sh, keeping its home.
#pragma once

#include <string>
#include <string_view>

namespace suite {

/// "ZANDLE_EXECUTABLE='<cli>' [TMPDIR='<dir>'] '<suite>' --exact '<test>' --keep-homes": runs
/// the test `test_name` alone again against the same CLI, in the same temp dir (TMPDIR is named
/// when this run has it), and keeps its home for a look or for its own re-run line. The suite is
/// named by the absolute path of this program's file (/proc/self/exe), which works from any
/// directory and whatever argv[0] was; the CLI is named always, so that a ZANDLE_EXECUTABLE of
/// the shell it is pasted into does not change it. Every word is quoted as shell_word quotes.
std::string rerun_test_command(std::string_view test_name);

}  // namespace suite
