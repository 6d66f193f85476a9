// What the program is started from: its path, arguments, environment and directory as the child
// takes them, and the error that names them when it cannot start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "spawn_exec.hpp"

namespace runner::detail {

/// Everything the child is started from.
struct SpawnRequest {
  const std::filesystem::path& program;
  const std::vector<std::string>& args;
  const std::vector<std::string>& env;
  const std::optional<std::filesystem::path>& cwd;
  /// Descriptors that become the child's standard input, output and error.
  int stdin_fd;
  int stdout_fd;
  int stderr_fd;
};

/// NUL-terminated copies of the texts, and the pointer array execve wants.
class CStrings {
 public:
  void add(std::string text) { texts_.push_back(std::move(text)); }
  char** pointers();

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

/// The request in the form the child takes it, kept for as long as the run: the child shares the
/// suite's memory and reads it until it executes the program.
class ExecImage {
 public:
  /// Throws RunError when a path, argument or environment entry holds a NUL byte.
  explicit ExecImage(const SpawnRequest& request);
  ExecImage(const ExecImage&) = delete;
  ExecImage& operator=(const ExecImage&) = delete;
  ~ExecImage() = default;

  const ExecPlan& plan() const noexcept { return plan_; }
  /// Throws RunError naming the program (and the working directory, if set) with `error`.
  [[noreturn]] void throw_start_error(int error) const;

 private:
  std::string description_;
  std::string program_;
  std::optional<std::string> cwd_;
  CStrings argv_;
  CStrings envp_;
  ExecPlan plan_{};
};

}  // namespace runner::detail
