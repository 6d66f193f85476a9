// Taking the step registered with before_running_tests().
#pragma once

namespace harness::detail {

/// Calls the registered step, if any.
void take_step_before_tests();

}  // namespace harness::detail
