// The harness's entry with its environment passed in, so that it can be exercised directly.
#pragma once

#include <iosfwd>
#include <span>

#include "harness/harness.hpp"
#include "harness/test.hpp"
#include "helpers/environment.hpp"

namespace harness::detail {

/// test_main with the environment given instead of read from the process.
int run_main(std::span<const char* const> args, std::span<const TestDescAndFn> tests,
             std::ostream& out, std::ostream& err, const Environment& env,
             std::span<const RunProperty> properties = {},
             std::span<const ProgramOption> options = {}, const RunHooks& hooks = {});

}  // namespace harness::detail
