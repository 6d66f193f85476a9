// observe_checks(): each check as an observer sees it, passing or failing, and which of its values
// are fixed in the source, evaluating no other value.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "harness/check.hpp"

namespace harness_selftests {
namespace {

using harness::CheckForm;

// What is kept of one check. `fixed` has an entry for each formatted value, in order, and nullopt
// stands for a value that is not fixed in the source.
struct Observed {
  CheckForm form;
  std::string text;
  std::vector<std::optional<std::string>> fixed;
  unsigned line;

  bool operator==(const Observed&) const = default;
};

std::mutex observed_mutex;
std::vector<Observed> observed;

// Copies the texts into strings of its own, so a record does not depend on what the site refers to
// once the call is over.
void take(const harness::CheckSite& site) {
  const std::lock_guard<std::mutex> lock(observed_mutex);
  observed.push_back({site.form, std::string(site.text),
                      std::vector(site.fixed_values.begin(), site.fixed_values.end()),
                      site.where.line});
}

constexpr unsigned helper_check_line = __LINE__ + 2;
void check_for(harness::FixedText what, std::string_view plain) {
  FDI_CHECK(true, "{} and {}", what, plain);
}

TEST(CheckObserver, SeesEveryCheckMadeWithTheValuesFixedInTheSource) {
  observed.clear();
  harness::observe_checks(take);
  char buffer[] = "buffer";
  const std::string text = "text";
  int evaluated = 0;
  const unsigned line = __LINE__ + 1;
  FDI_CHECK(true, "{} {} {} {}", "literal", buffer, text, ++evaluated);
  FDI_CHECK_EQ(1, 1, "equal {}", "x");
  EXPECT_THROW(FDI_CHECK_CONDITION(false, "a.empty()"), harness::TestFailure);
  check_for("fixed", "plain");
  harness::observe_checks(nullptr);
  FDI_CHECK(true, "not observed");

  const std::vector<Observed> expected = {
      {CheckForm::message,
       "{} {} {} {}",
       {"literal", std::nullopt, std::nullopt, std::nullopt},
       line},
      {CheckForm::equality, "equal {}", {"x"}, line + 1},
      {CheckForm::condition, "a.empty()", {}, line + 2},
      {CheckForm::message, "{} and {}", {"fixed", std::nullopt}, helper_check_line},
  };
  // Only the fixed values are evaluated for the observer; the others only on failure.
  EXPECT_EQ(evaluated, 0);
  ASSERT_EQ(observed.size(), expected.size());
  for (std::size_t at = 0; at < expected.size(); ++at) {
    EXPECT_TRUE(observed[at] == expected[at])
        << "check " << at << ": " << observed[at].text << " at line " << observed[at].line;
  }
}

}  // namespace
}  // namespace harness_selftests
