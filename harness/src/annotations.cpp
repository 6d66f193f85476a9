// The annotations of the test running on each thread, and the text of its report blocks.
#include "harness/annotations.hpp"

#include <fmt/format.h>

#include <iterator>
#include <utility>

#include "test_annotations.hpp"

namespace harness {

namespace {

// Each thread fills its own record, so no lock is needed. What a test notes from another thread
// lands in that thread's record, not in the test's.
thread_local detail::TestAnnotations current;

// The empty case comes first, which lets the last branch call back(). Each branch leaves the text
// ending in a newline, so the next header starts a line of its own.
void append_section(std::string& text, const BlockSection& section, bool in_message) {
  auto to = std::back_inserter(text);
  if (section.text.empty()) {
    fmt::format_to(to, "--- {} (empty) ---\n", section.title);
  } else if (in_message) {
    fmt::format_to(to, "--- {} (shown in the message) ---\n", section.title);
  } else {
    fmt::format_to(to, "--- {} ---\n{}", section.title, section.text);
    if (section.text.back() != '\n') {
      text += '\n';
    }
  }
}

}  // namespace

void note(std::string line) {
  current.notes.push_back(std::move(line));
}

void mark(const MarkKind& kind, std::string text) {
  current.marks.push_back(detail::Mark{kind, std::move(text)});
}

void reached_expected_end() {
  current.reached_expected_end = true;
}

void add_block(ReportBlock block) {
  // One flag per section, sized before the block is moved from on the next line. blocks_text reads
  // the flags by the same index.
  std::vector<bool> in_message(block.sections.size(), false);
  current.blocks.push_back(detail::RecordedBlock{std::move(block), std::move(in_message)});
}

namespace detail {

// Matches sections by their whole content, so every section with an equal text is flagged.
void mark_shown_whole(std::string_view text) noexcept {
  if (text.empty()) {
    return;
  }
  for (RecordedBlock& recorded : current.blocks) {
    for (std::size_t i = 0; i < recorded.block.sections.size(); ++i) {
      if (recorded.block.sections[i].text == text) {
        recorded.in_message[i] = true;
      }
    }
  }
}

TestAnnotations take_annotations() noexcept {
  // Leaves an empty record behind, so the next test on this thread does not inherit these
  // annotations.
  return std::exchange(current, {});
}

std::string blocks_text(std::span<const RecordedBlock> blocks) {
  std::string text;
  for (const RecordedBlock& recorded : blocks) {
    text += '\n';
    for (const std::string& line : recorded.block.lines) {
      text += line;
      text += '\n';
    }
    for (std::size_t i = 0; i < recorded.block.sections.size(); ++i) {
      append_section(text, recorded.block.sections[i], recorded.in_message[i]);
    }
  }
  return text;
}

}  // namespace detail

}  // namespace harness
