// A stack mapping with a guard page, for a process that runs in the suite's memory.
#include "child_stack.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace runner::detail {
namespace {

// Each process runs on a stack of its own, in the suite's memory; what runs there makes system
// calls only.
constexpr std::size_t stack_size = std::size_t{64} << 10;

std::unique_ptr<RunStacks>& this_threads_stacks() {
  thread_local std::unique_ptr<RunStacks> stacks;
  return stacks;
}

}  // namespace

ChildStack::ChildStack() noexcept
    : guard_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))),
      base_(::mmap(nullptr, guard_ + stack_size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0)) {
  if (base_ != MAP_FAILED && ::mprotect(base_, guard_, PROT_NONE) != 0) {
    const int error = errno;
    ::munmap(base_, guard_ + stack_size);
    base_ = MAP_FAILED;
    errno = error;
  }
}

ChildStack::~ChildStack() {
  if (base_ != MAP_FAILED) {
    ::munmap(base_, guard_ + stack_size);
  }
}

bool ChildStack::valid() const noexcept {
  return base_ != MAP_FAILED;
}

void* ChildStack::top() const noexcept {
  // Stacks grow down on the machines this runs on, toward the guard page.
  return static_cast<char*>(base_) + guard_ + stack_size;
}

void ChildStack::abandon() noexcept {
  base_ = MAP_FAILED;
}

RunStacks& run_stacks() {
  std::unique_ptr<RunStacks>& stacks = this_threads_stacks();
  if (!stacks || !stacks->supervisor.valid() || !stacks->program.valid()) {
    stacks = std::make_unique<RunStacks>();
  }
  return *stacks;
}

void abandon_run_stacks() noexcept {
  std::unique_ptr<RunStacks>& stacks = this_threads_stacks();
  if (stacks) {
    stacks->supervisor.abandon();
    stacks->program.abandon();
    stacks.reset();
  }
}

}  // namespace runner::detail
