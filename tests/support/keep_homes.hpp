// Which test homes a run keeps instead of removing them: the suite's --keep-homes option, and the
// choice it made, which each TestHome reads when it ends.
#pragma once

#include "harness/program_options.hpp"

namespace suite {

/// --keep-homes: nothing (without it), the homes of failing tests, or (=all) every home.
enum class KeepHomes { none, failed, all };

/// The choice of the run under way; KeepHomes::none before the command line is read. Safe to
/// call from tests.
KeepHomes keep_homes() noexcept;

/// From now on no home is kept: for the tests still running when a run stops early.
void stop_keeping_homes() noexcept;

/// `--keep-homes[=all]`, for test_main: each run's choice is what its command line says.
harness::ProgramOption keep_homes_option();

}  // namespace suite
