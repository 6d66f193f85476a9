// TempDir: mkdtemp in the system's temp dir, tracked for interrupt cleanup, removed link-safely.
#include "temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cleanup/interrupt.hpp"

namespace suite {

namespace {

std::filesystem::path make_unique_dir(std::string_view prefix) {
  // temp_directory_path() honours TMPDIR; mkdtemp makes the directory with mode 0700.
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot create a temporary directory like " + pattern);
  }
  return std::filesystem::absolute(std::filesystem::path(buffer.data()));
}

}  // namespace

TempDir::TempDir(std::string_view prefix)
    : path_(cleanup::track_new_directory([prefix] { return make_unique_dir(prefix); })) {}

TempDir::~TempDir() {
  release();
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TempDir::release() noexcept {
  if (path_.empty()) {
    return;
  }
  // Tracked until it is gone, so that an interrupt during a long removal still finishes it.
  (void)cleanup::remove_tree(path_);
  cleanup::forget_directory(path_);
  path_.clear();
}

}  // namespace suite
