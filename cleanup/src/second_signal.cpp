// A second stop signal during the interrupt cleanup: one line naming the homes left, then exit.
#include "second_signal.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cleanup::detail {
namespace {

// A signal this soon after the cleanup began counts as part of the first interrupt: a supervisor
// such as timeout(1) sends its signal to the process and then to its process group, so the
// process gets it twice at once.
constexpr long same_interrupt_ns = 250'000'000;

constexpr std::string_view opening = "interrupted again: stopped at once";
constexpr std::string_view homes_left = "; test homes left on disk: ";
constexpr std::string_view no_homes_left = "; no test homes left on disk\n";

// Everything the signal handler uses, made before it can run: it may only read the clock, copy
// bytes, write and exit.
struct SecondSignal {
  std::vector<std::string> names;
  std::unique_ptr<std::atomic<bool>[]> removed;
  std::unique_ptr<char[]> line;
  int exit_code = 0;
  timespec armed_at{};
};

long nanoseconds_between(const timespec& from, const timespec& to) noexcept {
  constexpr long per_second = 1'000'000'000;
  return (to.tv_sec - from.tv_sec) * per_second + (to.tv_nsec - from.tv_nsec);
}

std::atomic<SecondSignal*> armed{nullptr};

char* append(char* out, std::string_view text) noexcept {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

extern "C" void on_second_signal(int /*signo*/) {
  // Installed only once armed.
  const SecondSignal* second = armed.load();
  const int saved_errno = errno;
  timespec now{};
  if (::clock_gettime(CLOCK_MONOTONIC, &now) == 0 &&
      nanoseconds_between(second->armed_at, now) < same_interrupt_ns) {
    errno = saved_errno;
    return;
  }
  char* const start = second->line.get();
  char* out = append(start, opening);
  bool any = false;
  for (std::size_t i = 0; i < second->names.size(); ++i) {
    if (!second->removed[i].load()) {
      out = append(out, any ? ", " : homes_left);
      out = append(out, second->names[i]);
      any = true;
    }
  }
  out = append(out, any ? std::string_view("\n") : no_homes_left);
  const char* left = start;
  while (left < out) {
    const ssize_t put = ::write(STDERR_FILENO, left, static_cast<std::size_t>(out - left));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      break;
    }
    left += put;
  }
  ::_exit(second->exit_code);
}

}  // namespace

void arm_second_signal(std::span<const TrackedDir> homes, int exit_code,
                       const sigset_t& signals) noexcept {
  try {
    auto second = std::make_unique<SecondSignal>();
    std::size_t length = opening.size() + std::max(homes_left.size(), no_homes_left.size()) + 1;
    second->removed = std::make_unique<std::atomic<bool>[]>(homes.size());
    for (std::size_t i = 0; i < homes.size(); ++i) {
      // Only a live home can be left by the cleanup; the others keep their place, unnamed.
      const bool live = homes[i].state == TrackedDir::State::live;
      second->names.push_back(live ? fmt::format("{:?}", homes[i].path.string()) : std::string());
      second->removed[i].store(!live);
      length += second->names.back().size() + 2;
    }
    second->line = std::make_unique<char[]>(length);
    second->exit_code = exit_code;
    ::clock_gettime(CLOCK_MONOTONIC, &second->armed_at);
    // Armed once; the object lives until the process ends.
    armed.store(second.release());
  } catch (...) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = on_second_signal;
  // A signal within the first moments returns from the handler; the sweep's blocking calls
  // (waitpid, reads, writes) then go on instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  for (int signo = 1; signo < NSIG; ++signo) {
    if (sigismember(&signals, signo) == 1) {
      ::sigaction(signo, &action, nullptr);
    }
  }
  ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

void mark_home_removed(std::size_t index) noexcept {
  const SecondSignal* second = armed.load();
  if (second != nullptr && index < second->names.size()) {
    second->removed[index].store(true);
  }
}

}  // namespace cleanup::detail
