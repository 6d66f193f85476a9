// Drawing and erasing the status line with a carriage return and "erase to end of line".
#include "status_line.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

namespace harness::detail {

namespace {

constexpr unsigned default_columns = 80;
constexpr std::string_view erase_to_end = "\x1b[K";

// The length of `text` in characters, counting each UTF-8 sequence once.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0U) != 0x80U;
  }));
}

// The first `count` characters of `text`, never splitting a UTF-8 sequence.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0U) != 0x80U && seen++ == count) {
      return text.substr(0, i);
    }
  }
  return text;
}

}  // namespace

void StatusLine::started(std::string_view name, Clock::time_point at) {
  running_.emplace_back(std::string(name), at);
}

void StatusLine::finished(std::string_view name) {
  const auto found = std::find_if(running_.begin(), running_.end(),
                                  [name](const auto& entry) { return entry.first == name; });
  if (found != running_.end()) {
    running_.erase(found);
  }
}

std::string StatusLine::text(Clock::time_point now) const {
  std::string line = "running:";
  const char* separator = " ";
  for (const auto& [name, since] : running_) {
    // Rounded, since the redraws fall just before each whole second of a test's time.
    const auto seconds = std::chrono::round<std::chrono::seconds>(now - since).count();
    line += fmt::format("{}{} {}s", separator, name, std::max<decltype(seconds)>(seconds, 0));
    separator = ", ";
  }
  // The last column stays free: writing into it makes some terminals wrap at once.
  const std::size_t width = (columns_ == 0 ? default_columns : columns_) - 1;
  if (characters(line) > width) {
    constexpr std::string_view cut_mark = "...";
    line =
        std::string(first_characters(line, width > cut_mark.size() ? width - cut_mark.size() : 0));
    line += cut_mark.substr(0, std::min(width, cut_mark.size()));
  }
  return line;
}

void StatusLine::draw(Clock::time_point now) {
  if (running_.empty()) {
    clear();
    return;
  }
  out_ << '\r' << text(now) << erase_to_end;
  out_.flush();
  drawn_ = true;
}

void StatusLine::erase_on_stdout() noexcept {
  const std::string_view erase = "\r\x1b[K";
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, erase.data(), erase.size());
}

void StatusLine::clear() {
  if (!drawn_) {
    return;
  }
  out_ << '\r' << erase_to_end;
  out_.flush();
  drawn_ = false;
}

}  // namespace harness::detail
