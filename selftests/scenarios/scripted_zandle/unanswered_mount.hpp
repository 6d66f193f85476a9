// Mounts in the test home whose file system never answers: the CLI mounts FUSE there and hands
// the connection to the self-test, which holds it unanswered for as long as the suite runs and
// then ends it.
#pragma once

#include <string_view>

#include "run.hpp"

namespace scripted_zandle {

/// The variable that names the self-test's datagram socket; the CLI sends it the descriptor of
/// each FUSE connection it made (SCM_RIGHTS), so that the connection outlives every process of
/// the run and stays unanswered until the self-test closes it.
inline constexpr std::string_view fuse_socket_variable = "SCRIPTED_ZANDLE_FUSE_SOCKET";

namespace effects {

/// Mounts an unanswering FUSE file system at "<home>/m" (needs root and /dev/fuse).
void mount_unanswered_in_home(const Run& run);

/// Mounts one over VRK_HOME, after the spool and the context file were written below it.
void mount_unanswered_on_vrk_home(const Run& run);

/// Mounts one over the home itself.
void mount_unanswered_over_home(const Run& run);

}  // namespace effects
}  // namespace scripted_zandle
