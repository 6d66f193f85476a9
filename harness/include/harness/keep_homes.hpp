// What a run asks the fixtures to keep of the test homes they make (--keep-homes).
#pragma once

#include <string>

namespace harness {

/// --keep-homes: nothing (without it), the homes of failing tests, or (=all) every home.
enum class KeepHomes { none, failed, all };

/// The choice of the run under way; KeepHomes::none outside a run. Safe to call from tests.
KeepHomes keep_homes() noexcept;

/// Tells the run that the test running on the calling thread kept a home at `path`. When the test
/// passes, the run names it on standard error as "kept home of <test name> at <path>"; a failing
/// test's report names it in its own notes.
void report_kept_home(std::string path);

/// Tells the run that the test running on the calling thread could not remove all of a home,
/// with what stays on disk and why in `what`. When the test ends, pass or fail, the run says so
/// on standard error as "home of <test name> left on disk: <what>".
void report_home_left(std::string what);

}  // namespace harness
