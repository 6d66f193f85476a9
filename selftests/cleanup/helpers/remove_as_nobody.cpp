// A program for the removal tests: gives up root if it has it, then removes one tree.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <span>

#include "cleanup/remove_tree.hpp"

// Usage: remove_as_nobody UID DIR
// Exits 0 when DIR is gone, 1 when something stayed. Permission bits do not stop root, so the
// tests run the removal of a tree that denies access under an unprivileged user id.
int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (args.size() != 3) {
    std::cerr << "usage: remove_as_nobody UID DIR\n";
    return 2;
  }
  if (::geteuid() == 0) {
    const auto uid = static_cast<uid_t>(std::strtoul(args[1], nullptr, 10));
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
      std::cerr << "cannot change to user " << uid << '\n';
      return 2;
    }
  }
  return cleanup::remove_tree(args[2]) ? 0 : 1;
}
