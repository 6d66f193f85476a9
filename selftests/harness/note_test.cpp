// Notes in failure reports: after the message, in order, from unwinding too, and only on failure.
#include "harness/annotations.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "execute.hpp"
#include "harness/check.hpp"
#include "support.hpp"

namespace harness_selftests {
namespace {

using harness::TestDescAndFn;
using harness::detail::execute_test;
using harness::detail::TestResult;

/// Adds its note when it goes away, as a test's fixtures do while a failure unwinds.
struct NotesOnExit {
  // Declared because the deleted copy constructor below keeps the compiler from supplying a
  // default one.
  NotesOnExit() = default;
  // A copy would run the destructor once more and add a second note.
  NotesOnExit(const NotesOnExit&) = delete;
  NotesOnExit& operator=(const NotesOnExit&) = delete;
  // Runs on a normal return as well as during unwinding. A destructor is noexcept by default, so
  // an exception leaving note() here would end the program.
  ~NotesOnExit() { harness::note("note: from unwinding"); }
};

void fails_with_notes() {
  NotesOnExit fixture;
  harness::note("note: first");
  harness::note("note: second");
  // The fixture is destroyed after this throw and before the handler that catches it is entered,
  // so its note comes third and is there when the report is built.
  throw harness::TestFailure("it failed", harness::Location{"tests/notes.cpp", 7, 3});
}

void passes_with_notes() {
  NotesOnExit fixture;
  harness::note("note: never shown");
}

// Adds no note, so that any note in its report must be left over from elsewhere.
void fails_without_notes() {
  throw harness::TestFailure("plain", harness::Location{"tests/notes.cpp", 9, 1});
}

// The tests below refer to these by index: 0 fails and 1 passes.
constexpr std::array note_tests{
    TestDescAndFn{{"a_fails_with_notes", false, std::nullopt}, fails_with_notes},
    TestDescAndFn{{"b_passes_with_notes", false, std::nullopt}, passes_with_notes},
};

TEST(Notes, FollowTheMessageInOrderIncludingThoseAddedWhileUnwinding) {
  // Called directly, without a formatter, so that the output is the bare failure text that the
  // formats build on.
  const auto completed = execute_test(note_tests[0]);
  EXPECT_EQ(completed.result, TestResult::failed);
  EXPECT_EQ(completed.output,
            "\nthread 'a_fails_with_notes' panicked at tests/notes.cpp:7:3:\nit failed\n"
            "note: first\nnote: second\nnote: from unwinding\n");
}

TEST(Notes, APassingTestDropsItsNotesAndTheNextTestOnTheThreadStartsWithNone) {
  const auto passed = execute_test(note_tests[1]);
  EXPECT_EQ(passed.result, TestResult::ok);
  EXPECT_EQ(passed.output, "");
  // Added on the same thread with no test running; the next test has to start without it.
  harness::note("note: left outside any test");
  const auto failed = execute_test(TestDescAndFn{{"c", false, std::nullopt}, fails_without_notes});
  EXPECT_EQ(failed.output, "\nthread 'c' panicked at tests/notes.cpp:9:1:\nplain\n");
}

TEST(Notes, ShowInTheFailureBlockOfEveryFormat) {
  // Begins without the line break that the captured output starts with, so that the pretty block
  // can be spelled out around it.
  const std::string text =
      "thread 'a_fails_with_notes' panicked at tests/notes.cpp:7:3:\nit failed\nnote: first\n"
      "note: second\nnote: from unwinding\n";
  const Outcome pretty = run_harness({"--test-threads", "1"}, note_tests);
  EXPECT_NE(pretty.out.find("---- a_fails_with_notes stdout ----\n\n" + text + "\n\nfailures:"),
            std::string::npos)
      << pretty.out;
  // The text of the passing test's note, which no report may contain.
  EXPECT_EQ(pretty.out.find("never shown"), std::string::npos);

  const Outcome json = run_harness({"--format", "json"}, note_tests);
  EXPECT_NE(
      json.out.find(
          R"("stdout": "\nthread 'a_fails_with_notes' panicked at tests/notes.cpp:7:3:\nit failed\nnote: first\nnote: second\nnote: from unwinding\n" })"),
      std::string::npos)
      << json.out;

  const Outcome junit = run_harness({"--format", "junit"}, note_tests);
  // The message attribute stops at the failure message; the notes go in the element's body only.
  EXPECT_NE(junit.out.find(R"(<failure type="assert" message="it failed">&#10;thread )"
                           "&apos;a_fails_with_notes&apos; panicked at tests/notes.cpp:7:3:"
                           "&#10;it failed&#10;note: first&#10;note: second&#10;note: from "
                           "unwinding&#10;</failure>"),
            std::string::npos)
      << junit.out;
  EXPECT_EQ(junit.out.find("never shown"), std::string::npos);
}

}  // namespace
}  // namespace harness_selftests
