// A fresh, uniquely named directory in the system's temp dir, removed with its contents at scope
// end.
#pragma once

#include <filesystem>
#include <string_view>

namespace suite {

/// Owns one directory made by mkdtemp (mode 0700) in the system's temp dir (TMPDIR when set).
/// The directory is tracked for removal on SIGINT/SIGTERM while it lives. Its destructor removes it
/// with everything in it, never following a symbolic link out of it; a failure to remove is
/// ignored.
class TempDir {
 public:
  /// Creates "<tmp>/<prefix>XXXXXX". Throws std::system_error when it cannot.
  explicit TempDir(std::string_view prefix);
  ~TempDir();

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The absolute path of the directory.
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  void release() noexcept;

  std::filesystem::path path_;
};

}  // namespace suite
