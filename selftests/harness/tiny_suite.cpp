// A tiny test program whose main hands its table to the harness, for the process-level test.
#include <array>
#include <stdexcept>

#include "harness/check.hpp"
#include "harness/harness.hpp"

namespace {

void passes() {}

void fails() {
  harness::check_eq(1, 2, "one is not two");
}

constexpr std::array tests{
    harness::TestDescAndFn{{"fails", false, std::nullopt}, fails},
    harness::TestDescAndFn{{"passes", false, std::nullopt}, passes},
};

}  // namespace

int main(int argc, char** argv) {
  return harness::test_main(argc, argv, tests);
}
