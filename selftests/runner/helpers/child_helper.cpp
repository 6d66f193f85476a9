// A program for the runner's tests; its first argument picks the one thing it does.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
extern char** environ;
}

namespace {

// Writes all of `text` to `fd`, retrying short writes.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Records the pid of this process in `path`, made visible at once by a rename.
void write_pid_file(const std::string& path) {
  const std::string partial = path + ".partial";
  std::ofstream(partial) << ::getpid() << '\n';
  std::rename(partial.c_str(), path.c_str());
}

[[noreturn]] void sleep_forever() {
  while (true) {
    ::pause();
  }
}

// Each text followed by a NUL byte, so that blanks, quotes and empty texts stay visible.
int print_nul_separated(std::span<const std::string_view> texts) {
  std::string joined;
  for (const std::string_view text : texts) {
    joined.append(text).push_back('\0');
  }
  return write_all(STDOUT_FILENO, joined) ? 0 : 1;
}

int print_args(std::span<char*> args) {
  std::vector<std::string_view> texts(args.begin(), args.end());
  return print_nul_separated(texts);
}

int print_env() {
  std::vector<std::string_view> texts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    texts.emplace_back(*entry);
  }
  return print_nul_separated(texts);
}

int print_cwd() {
  std::vector<char> buffer(4096);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    return 1;
  }
  std::cout << buffer.data();
  return 0;
}

// Reads standard input to its end and says how many bytes came.
int read_stdin() {
  std::size_t total = 0;
  char chunk[4096];
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      std::cout << "read error " << errno;
      return 1;
    }
    if (got == 0) {
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  std::cout << "eof after " << total << " bytes";
  return 0;
}

// Writes `bytes` bytes of the alphabet, over and over, to `fd`, `per_write` bytes in each write
// (when given; else in large blocks), so that byte i of the output is always 'a' + i % 26.
int spew(int fd, const char* bytes, const char* per_write) {
  std::size_t left = std::strtoull(bytes, nullptr, 10);
  const std::size_t step =
      per_write != nullptr ? std::strtoull(per_write, nullptr, 10) : std::size_t{26} << 11;
  if (step == 0) {
    return 2;
  }
  // One alphabet more than a write takes, so that a write can start at any letter.
  std::string block(step + 26, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<char>('a' + i % 26);
  }
  for (std::size_t done = 0; left > 0;) {
    const std::size_t now = left < step ? left : step;
    if (!write_all(fd, std::string_view(block).substr(done % 26, now))) {
      return 1;
    }
    left -= now;
    done += now;
  }
  return 0;
}

// The descriptors this process has open, one per line, without the one that reads the list.
int print_fds() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    return 1;
  }
  const int own = ::dirfd(dir);
  std::string lines;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && std::stoi(name) != own) {
      lines += name + '\n';
    }
  }
  ::closedir(dir);
  std::cout << lines;
  return 0;
}

// The lines of /proc/self/status about signals, and this process's pid, group and session.
int print_process_state() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) {
      std::cout << line << '\n';
    }
  }
  std::cout << "pid: " << ::getpid() << "\npgid: " << ::getpgrp() << "\nsid: " << ::getsid(0)
            << '\n';
  return 0;
}

// Forks a grandchild that sleeps and prints its pid, then exits. The grandchild keeps the
// standard streams open, or with `detach` puts /dev/null in their place first.
int leave_grandchild(bool detach) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    return 1;
  }
  if (pid == 0) {
    if (detach) {
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd <= 2; ++fd) {
        ::dup2(null, fd);
      }
    }
    sleep_forever();
  }
  std::cout << pid << std::endl;
  return 0;
}

// Forks a process that leaves the group and session (setsid), lets go of the standard streams,
// records its pid (the id of its session) in `pid_file` and then does `job`; this process
// returns once the pid is recorded, so that the run does not end before.
template <typename Job>
int leave_session(const char* pid_file, Job job) {
  int recorded[2];
  if (::pipe(recorded) != 0) {
    return 1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    return 1;
  }
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) {
      ::dup2(null, fd);
    }
    write_pid_file(pid_file);
    ::close(recorded[1]);
    job();
    ::_exit(0);
  }
  ::close(recorded[1]);
  char byte = 0;
  return ::read(recorded[0], &byte, 1) == 0 ? 0 : 1;
}

// Leaves a sleeper in a session of its own, then sends `signal` to this process's parent, the
// run's supervisor, and sleeps; a supervisor that dies takes this process with it (its
// parent-death signal), and hands the sleeper to the suite.
int turn_on_supervisor(const char* pid_file, int signal) {
  if (leave_session(pid_file, [] { sleep_forever(); }) != 0) {
    return 1;
  }
  ::kill(::getppid(), signal);
  if (signal == SIGKILL) {
    sleep_forever();
  }
  return 0;
}

// The escaped process keeps making the directory `dir` (with its parents), as a CLI's stray
// background job might.
int escape(const char* dir, const char* pid_file) {
  return leave_session(pid_file, [dir] {
    while (true) {
      std::error_code ignored;
      std::filesystem::create_directories(dir, ignored);
      ::usleep(10000);
    }
  });
}

// The escaped process starts several chains in its session: each process of a chain forks a
// successor and exits at once, so at no moment is a process of it older than a fork.
int chain(const char* sid_file) {
  return leave_session(sid_file, [] {
    constexpr int chains = 8;
    for (int started = 1; started<chains&& ::fork()> 0; ++started) {
    }
    while (::fork() <= 0) {
    }
  });
}

// Touches `mib` MiB of fresh memory, so that its resident set reaches at least that.
int touch(const char* mib) {
  std::vector<char> memory(std::strtoull(mib, nullptr, 10) << 20);
  // Through a volatile pointer, so that no write is left out as unused.
  volatile char* const bytes = memory.data();
  for (std::size_t i = 0; i < memory.size(); i += 4096) {
    bytes[i] = 1;
  }
  return 0;
}

int usage() {
  std::cerr
      << "usage: child_helper argv|env|cwd|stdin|fds|state|sleep [PIDFILE]|grandchild [detach]|"
         "exit CODE|signal NUMBER|spew-out BYTES [PER_WRITE]|spew-err BYTES [PER_WRITE]|escape DIR "
         "PIDFILE|chain SIDFILE|touch MIB|kill-supervisor PIDFILE|stop-supervisor PIDFILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (args.size() < 2) {
    return usage();
  }
  const std::string_view mode = args[1];
  const char* value = args.size() > 2 ? args[2] : nullptr;
  if (mode == "argv") {
    return print_args(args);
  }
  if (mode == "env") {
    return print_env();
  }
  if (mode == "cwd") {
    return print_cwd();
  }
  if (mode == "stdin") {
    return read_stdin();
  }
  if (mode == "fds") {
    return print_fds();
  }
  if (mode == "state") {
    return print_process_state();
  }
  if (mode == "grandchild") {
    return leave_grandchild(value != nullptr && std::string_view(value) == "detach");
  }
  if (mode == "sleep") {
    std::cout << "sleeping" << std::endl;
    if (value != nullptr) {
      write_pid_file(value);
    }
    sleep_forever();
  }
  if (value == nullptr) {
    return usage();
  }
  if (mode == "exit") {
    return std::atoi(value);
  }
  if (mode == "signal") {
    ::raise(std::atoi(value));
    return 1;
  }
  if (mode == "spew-out") {
    return spew(STDOUT_FILENO, value, args.size() > 3 ? args[3] : nullptr);
  }
  if (mode == "spew-err") {
    return spew(STDERR_FILENO, value, args.size() > 3 ? args[3] : nullptr);
  }
  if (mode == "touch") {
    return touch(value);
  }
  if (mode == "chain") {
    return chain(value);
  }
  if (mode == "kill-supervisor") {
    return turn_on_supervisor(value, SIGKILL);
  }
  if (mode == "stop-supervisor") {
    return turn_on_supervisor(value, SIGSTOP);
  }
  if (mode == "escape" && args.size() > 3) {
    return escape(value, args[3]);
  }
  return usage();
}
