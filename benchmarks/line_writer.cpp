// Writes N lines of 64 bytes to stdout, each only once the one before has been read: every line
// reaches the reader alone, so that a reader's cost per read is what is measured, not per byte.
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  std::array<char, 64> line{};
  line.fill('0');
  line.back() = '\n';
  for (long i = 0; i < lines; ++i) {
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return 1;
    }
    // Spins until the pipe is empty: a sleep would cost a scheduler tick per line.
    int unread = 0;
    while (::ioctl(STDOUT_FILENO, FIONREAD, &unread) == 0 && unread > 0) {
    }
  }
  return 0;
}
