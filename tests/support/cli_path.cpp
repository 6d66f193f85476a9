// Choosing the path of the CLI under test.
#include "support/cli_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "program_dir.hpp"

namespace suite {

namespace {

// The built-in path, a relative one taken in this program's directory.
const std::string& built_in_path() {
  // Built once, so views into the string stay valid for later callers. With a program directory of
  // "/opt/s", a built-in "zandle" becomes "/opt/s/zandle"; if the directory is empty, the relative
  // text stays as it is.
  static const std::string path = built_in_cli_path.starts_with('/') || program_dir().shown.empty()
                                      ? std::string(built_in_cli_path)
                                      : program_dir().shown + "/" + std::string(built_in_cli_path);
  return path;
}

// cli_path() and cli_path_problem() both read this one stored result, so they cannot disagree if
// the environment changes later.
const std::variant<std::string, CliPathError>& cli_choice() {
  static const auto choice =
      choose_cli_path(std::getenv("ZANDLE_EXECUTABLE"),  // NOLINT(concurrency-mt-unsafe)
                      built_in_path());
  return choice;
}

}  // namespace

std::variant<std::string, CliPathError> choose_cli_path(const char* override_value,
                                                        std::string_view built_in) {
  if (override_value == nullptr || *override_value == '\0') {
    return std::string(built_in);
  }
  const std::string_view path(override_value);
  if (!path.starts_with('/')) {
    return CliPathError{fmt::format("ZANDLE_EXECUTABLE must be an absolute path (was {:?})", path)};
  }
  return std::string(path);
}

std::string_view cli_path() {
  // A rejected override still yields a path here, the built-in one; the error itself shows only
  // through cli_path_problem().
  const auto* path = std::get_if<std::string>(&cli_choice());
  return path != nullptr ? std::string_view(*path) : std::string_view(built_in_path());
}

std::optional<std::string> cli_path_problem() {
  if (const auto* error = std::get_if<CliPathError>(&cli_choice())) {
    return error->message;
  }
  return std::nullopt;
}

std::optional<std::string> cli_path_unusable(std::string_view path) {
  // The copy supplies the terminating null that stat and access need and a string_view does not
  // promise.
  const std::string name(path);
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) {
    // stat follows links, so a dangling link also ends here, while a file used as a directory
    // (ENOTDIR) gets the system's text below.
    if (errno == ENOENT) {
      return "does not exist";
    }
    return fmt::format("cannot be reached: {}",
                       std::strerror(errno));  // NOLINT(concurrency-mt-unsafe)
  }
  if (!S_ISREG(info.st_mode)) {
    return "is not a regular file";
  }
  // Tested after the file type, since a searchable directory passes X_OK too.
  if (::access(name.c_str(), X_OK) != 0) {
    return "is not executable";
  }
  return std::nullopt;
}

}  // namespace suite
