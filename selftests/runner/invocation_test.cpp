// The Invocation builder's environment entries, before anything runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "runner/invocation.hpp"
#include "support.hpp"

namespace runner_selftests {
namespace {

using runner::Invocation;

// Checks the environment list that the builder holds, by counting the entries that start with a
// name and its '='. With the '=' included, a count for PATH does not take in PATH_EXTRA=longer.
// One test compares the list before and after calls to env, the other expects bad names to throw.
long entries_named(const Invocation& invocation, const std::string& key) {
  const auto& env = invocation.environment();
  return std::count_if(env.begin(), env.end(),
                       [&key](const std::string& entry) { return entry.starts_with(key + "="); });
}

TEST(InvocationBuilder, EnvReplacesTheVariableOfThatNameOnly) {
  Invocation invocation(runner_selftests::child_helper);
  ASSERT_EQ(entries_named(invocation, "PATH"), 1) << "the environment is inherited";
  const std::size_t inherited = invocation.environment().size();

  invocation.env("PATH", "/replaced").env("PAT", "prefix").env("PATH_EXTRA", "longer");

  const auto& env = invocation.environment();
  // PATH replaces its inherited entry and adds nothing; PAT and PATH_EXTRA add one each, provided
  // neither was inherited.
  EXPECT_EQ(env.size(), inherited + 2);
  EXPECT_EQ(entries_named(invocation, "PATH"), 1);
  EXPECT_NE(std::find(env.begin(), env.end(), "PATH=/replaced"), env.end());
  EXPECT_NE(std::find(env.begin(), env.end(), "PAT=prefix"), env.end());
  EXPECT_NE(std::find(env.begin(), env.end(), "PATH_EXTRA=longer"), env.end());
}

TEST(InvocationBuilder, EnvRefusesNamesThatCannotBeVariables) {
  Invocation invocation(runner_selftests::child_helper);
  // Entries have the form NAME=value, so the name A=B would read back as A with the value
  // "B=value".
  for (const char* key : {"", "A=B", "="}) {
    SCOPED_TRACE(key);
    EXPECT_THROW(invocation.env(key, "value"), std::invalid_argument);
  }
}

}  // namespace
}  // namespace runner_selftests
