// Drawing and erasing the status line with a carriage return and "erase to end of line".
#include "status_line.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace harness::detail {

namespace {

constexpr unsigned default_columns = 80;
constexpr std::string_view erase_to_end = "\x1b[K";

// The first `count` characters of `text`, never splitting a UTF-8 sequence.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!base::is_utf8_continuation(text[i]) && seen++ == count) {
      return text.substr(0, i);
    }
  }
  return text;
}

// `name` when it has at most `keep` characters, else its first `keep` - 1 and the cut mark "~".
std::string shortened(std::string_view name, std::size_t keep) {
  if (base::utf8_characters(name) <= keep) {
    return std::string(name);
  }
  return std::string(first_characters(name, keep - 1)) + '~';
}

// Whether `shown`, an entry of the line, is the test `name`, on its first try or a later one.
bool shows_test(std::string_view shown, std::string_view name) {
  return shown.starts_with(name) &&
         (shown.size() == name.size() || shown.substr(name.size()).starts_with(" (try "));
}

}  // namespace

void StatusLine::started(std::string_view name, Clock::time_point at) {
  running_.emplace_back(std::string(name), at);
}

void StatusLine::restart() {
  done_ = 0;
  running_.clear();
}

void StatusLine::retrying(std::string_view name, std::size_t try_number) {
  for (auto& entry : running_) {
    if (shows_test(entry.first, name)) {
      entry.first = fmt::format("{} (try {})", name, try_number);
      return;
    }
  }
}

void StatusLine::finished(std::string_view name) {
  const auto found = std::find_if(running_.begin(), running_.end(), [name](const auto& entry) {
    return shows_test(entry.first, name);
  });
  if (found != running_.end()) {
    running_.erase(found);
    ++done_;
  }
}

std::string StatusLine::text(Clock::time_point now) const {
  const std::string head = fmt::format("{}/{} done, running:", done_, total_);
  std::vector<std::string> seconds;
  std::size_t longest = 0;
  std::size_t fixed = base::utf8_characters(head);
  for (const auto& [name, since] : running_) {
    // Rounded, since the redraws fall just before each whole second of a test's time.
    const auto count = std::chrono::round<std::chrono::seconds>(now - since).count();
    seconds.push_back(fmt::format(" {}s", std::max<decltype(count)>(count, 0)));
    // " " before the first name and ", " before each other one, then " Ns" after it.
    fixed += (seconds.size() == 1 ? 1 : 2) + seconds.back().size();
    longest = std::max(longest, base::utf8_characters(name));
  }
  // The last column stays free: writing into it makes some terminals wrap at once.
  const std::size_t width = (columns_ == 0 ? default_columns : columns_) - 1;
  // The longest length that every name may keep so that the line fits; two characters at least,
  // one of the name and the cut mark, or the line is cut at its end instead.
  const auto names_at = [this](std::size_t keep) {
    std::size_t total = 0;
    for (const auto& entry : running_) {
      total += std::min(base::utf8_characters(entry.first), keep);
    }
    return total;
  };
  std::size_t keep = longest;
  while (keep > 2 && fixed + names_at(keep) > width) {
    --keep;
  }
  std::string line = head;
  const char* separator = " ";
  for (std::size_t i = 0; i < running_.size(); ++i) {
    line += separator;
    line += shortened(running_[i].first, keep);
    line += seconds[i];
    separator = ", ";
  }
  if (base::utf8_characters(line) > width) {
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
