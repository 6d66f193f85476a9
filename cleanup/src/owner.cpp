// Owner records: a process id and its start time, which together never name a later process.
#include "cleanup/owner.hpp"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "owner_state.hpp"

namespace cleanup {

namespace {

struct ProcessStart {
  detail::OwnerState state = detail::OwnerState::unknown;
  std::optional<unsigned long long> ticks;
};

// The start time of `pid` from /proc/<pid>/stat: running with the time, gone when there is no
// such process or it is a zombie, unknown when the file cannot be read or parsed.
ProcessStart read_process_start(pid_t pid) {
  errno = 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) {
    const bool gone = errno == ENOENT || errno == ESRCH;
    return {gone ? detail::OwnerState::gone : detail::OwnerState::unknown, std::nullopt};
  }
  const std::string stat(std::istreambuf_iterator<char>(in), {});
  // The command name in parentheses may hold blanks and parentheses; the fields after its last
  // ")" start with the third, the state, so the start time (the 22nd) is the 20th of them.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) {
    return {};
  }
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  std::string skipped;
  fields >> state;
  for (int field = 4; field < 22 && fields >> skipped; ++field) {
  }
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) {
    return {};
  }
  // A zombie has ended: it changes nothing any more, though its entry waits for its parent.
  const bool ended = state == "Z" || state == "X";
  return {ended ? detail::OwnerState::gone : detail::OwnerState::running, ticks};
}

}  // namespace

namespace detail {

OwnerState owner_state(const Owner& owner) {
  const ProcessStart start = read_process_start(owner.pid);
  if (start.state != OwnerState::running) {
    return start.state;
  }
  return start.ticks == owner.start_time ? OwnerState::running : OwnerState::gone;
}

}  // namespace detail

std::optional<Owner> process_owner(pid_t pid) {
  const ProcessStart start = read_process_start(pid);
  if (!start.ticks) {
    return std::nullopt;
  }
  return Owner{pid, *start.ticks};
}

std::optional<Owner> this_process() {
  return process_owner(::getpid());
}

std::string owner_record(const Owner& owner) {
  return std::to_string(owner.pid) + "-" + std::to_string(owner.start_time);
}

}  // namespace cleanup
