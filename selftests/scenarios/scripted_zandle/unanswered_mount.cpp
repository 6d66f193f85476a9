// An unanswering FUSE mount in the test home, its connection sent to the self-test's socket.
#include "unanswered_mount.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "../../cleanup/root_traps.hpp"

namespace scripted_zandle::effects {
namespace {

namespace fs = std::filesystem;

// Sends `fd` to the socket the self-test named; throws when it cannot, after which the caller's
// descriptor, the last one, goes with the process and aborts the connection.
void hand_over(int fd) {
  const char* const socket_path = std::getenv(std::string(fuse_socket_variable).c_str());
  sockaddr_un address{};
  if (socket_path == nullptr || std::strlen(socket_path) >= sizeof address.sun_path) {
    throw std::runtime_error("no socket to hand the FUSE connection to");
  }
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path);
  const int out = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  char byte = 'f';
  iovec payload{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_name = &address;
  message.msg_namelen = sizeof address;
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* const rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
  const bool sent = out >= 0 && ::sendmsg(out, &message, 0) == 1;
  const int error = errno;
  if (out >= 0) {
    ::close(out);
  }
  if (!sent) {
    throw std::runtime_error(std::string("cannot hand the FUSE connection over: ") +
                             std::strerror(error));
  }
}

void mount_unanswered_at(const fs::path& at) {
  fs::create_directories(at);
  std::string error;
  const int fd = cleanup_selftests::mount_unanswered_fuse(at, error);
  if (fd < 0) {
    throw std::runtime_error(error);
  }
  hand_over(fd);
  ::close(fd);
}

}  // namespace

void mount_unanswered_in_home(const Run& run) {
  mount_unanswered_at(run.home / "m");
}

void mount_unanswered_on_vrk_home(const Run& run) {
  mount_unanswered_at(run.vrk_home);
}

void mount_unanswered_over_home(const Run& run) {
  mount_unanswered_at(run.home);
}

}  // namespace scripted_zandle::effects
