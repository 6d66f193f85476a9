// A thread that lives as long as the process, for work whose effects are tied to the thread that
// did it: a child started there is sent its parent-death signal only when the process ends, not
// when the test thread that needed the child ends.
#pragma once

#include <functional>

namespace suite {

/// Runs `work` on the process's one lasting thread (started at the first call, never ended) and
/// waits for it; calls from several threads take turns. An exception from `work` is thrown here.
void run_on_lasting_thread(const std::function<void()>& work);

}  // namespace suite
