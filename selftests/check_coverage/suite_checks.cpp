// Running each live test on its own through the harness while an observer takes note of every
// check it makes.
#include "suite_checks.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "harness/check.hpp"
#include "harness/harness.hpp"

namespace check_coverage_selftests {

namespace {

// A check as the observer saw it, kept beyond the call.
struct Seen {
  std::string file;
  unsigned line;
  harness::CheckForm form;
  std::string text;
  std::vector<std::optional<std::string>> fixed;
};

// Guards the pointer below and the vector it points to, so checks made on several threads are
// noted one at a time.
std::mutex seen_mutex;
// Not owned; null while no Observing lives, and then take_note drops what it is given.
std::vector<Seen>* seen_checks = nullptr;

void take_note(const harness::CheckSite& site) {
  const std::lock_guard<std::mutex> lock(seen_mutex);
  if (seen_checks != nullptr) {
    seen_checks->push_back({site.where.file, site.where.line, site.form, std::string(site.text),
                            std::vector(site.fixed_values.begin(), site.fixed_values.end())});
  }
}

// Observes the checks made while it lives, into `into`.
class Observing {
 public:
  explicit Observing(std::vector<Seen>& into) {
    const std::lock_guard<std::mutex> lock(seen_mutex);
    seen_checks = &into;
    harness::observe_checks(take_note);
  }
  ~Observing() {
    // The observer goes first, then the pointer. A take_note that still gets the lock after this
    // finds null and leaves the vector alone.
    harness::observe_checks(nullptr);
    const std::lock_guard<std::mutex> lock(seen_mutex);
    seen_checks = nullptr;
  }
  // A copy's destructor would end the observation while the first object still lives.
  Observing(const Observing&) = delete;
  Observing& operator=(const Observing&) = delete;
};

// The checks that the test made, in the order it made them.
std::vector<Seen> run_observed(std::span<const harness::TestDescAndFn> tests,
                               const std::string& name) {
  std::vector<Seen> seen;
  std::ostringstream out;
  std::ostringstream err;
  const char* const args[] = {"check_coverage", name.c_str(), "--exact", "--test-threads=1"};
  int status = 0;
  {
    // The inner scope ends the observation before seen is returned, so the pointer does not
    // outlast the vector's use here.
    const Observing observing(seen);
    status = harness::test_main(args, tests, out, err);
  }
  // A shortened list must not pass for a whole one: the checks left out would never be reported as
  // unproven.
  if (status != 0) {
    throw std::runtime_error("the live test " + name +
                             " did not pass, so the checks after its failure were not made:\n" +
                             out.str() + err.str());
  }
  return seen;
}

}  // namespace

std::vector<SuiteCheck> live_test_checks(std::span<const harness::TestDescAndFn> tests) {
  std::vector<SuiteCheck> checks;
  for (const harness::TestDescAndFn& test : tests) {
    if (test.desc.ignore) {
      continue;
    }
    const std::string name(test.desc.name);
    // Where this test's checks begin, so that the count below leaves out those of earlier tests,
    // even at the same line of a shared helper.
    const std::size_t first = checks.size();
    for (const Seen& seen : run_observed(tests, name)) {
      FailurePattern pattern = failure_pattern(seen.form, seen.text, seen.fixed);
      // Counts before the new check is added: three rounds of a loop at one line get 0, 1 and 2.
      const auto made_before = std::count_if(
          checks.begin() + static_cast<std::ptrdiff_t>(first), checks.end(),
          [&seen](const SuiteCheck& c) { return c.file == seen.file && c.line == seen.line; });
      checks.push_back({name, seen.file, seen.line, static_cast<unsigned>(made_before),
                        std::move(pattern.failure), pattern.message_has_text});
    }
  }
  return checks;
}

}  // namespace check_coverage_selftests
