// The spool reader's suite side: only regular files with one name, each opened once in the held
// directory, handed to a reader process that is killed at the time budget.
#include "spool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "spool_answer.hpp"
#include "spool_readers.hpp"

namespace suite {

using base::Fd;

namespace fs = std::filesystem;

namespace {

// The CLI under test wrote the spool, so one read of it is bounded: a view over an endless query,
// a prepare that expands views without end, rows of hundreds of megabytes or millions of rows end
// the read instead of hanging or exhausting the suite. The reader process is killed at the budget,
// whatever SQLite is doing then.
constexpr std::chrono::seconds spool_read_budget{10};
// The answer holds at most the bodies' bytes and a record header per body and reason.
constexpr std::size_t answer_cap = spool_answer::bytes_cap +
                                   (spool_answer::bodies_cap + 8) * spool_answer::header_size +
                                   (std::size_t{1} << 20);

// One file of the spool, opened and checked: the descriptor (none when the file is absent), and
// the file the reader must find it to be.
struct SpoolFile {
  Fd fd;
  spool_request::Identity identity;
};

// Why the open file may not be a file of the spool: each must be a regular file with a single
// name, since a second name could be a file outside the held directory. `subject` is the spool's
// path, which a reason about the spool itself leaves out.
std::optional<std::string> unusable(const struct stat& info, const fs::path& shown,
                                    const fs::path& subject) {
  const std::string at = shown == subject ? std::string() : shown.string() + ": ";
  if (S_ISDIR(info.st_mode)) {
    return at + "is a directory";
  }
  if (S_ISFIFO(info.st_mode)) {
    return at + "is a FIFO";
  }
  if (!S_ISREG(info.st_mode)) {
    return at + "is not a regular file";
  }
  if (info.st_nlink != 1) {
    return fmt::format("{}has {} names (hard links)", at, info.st_nlink);
  }
  return std::nullopt;
}

// Opens `name` below `dir` once, without blocking on a FIFO, and checks what it holds. An absent
// file is a SpoolFile without descriptor when `may_be_absent`.
std::optional<std::string> open_spool_file(const Below& dir, const std::string& name,
                                           const fs::path& subject, bool may_be_absent,
                                           SpoolFile& file) {
  const fs::path shown = dir.shown / name;
  Opened opened = open_below(dir, name, O_RDONLY | O_NONBLOCK);
  if (!opened.fd.valid()) {
    if (may_be_absent && opened.refusal->is_absent && opened.refusal->at == shown) {
      return std::nullopt;
    }
    return opened.refusal->reason_for(subject);
  }
  struct stat info {};
  if (::fstat(opened.fd.get(), &info) != 0) {
    return refusal_for(shown, errno).reason_for(subject);
  }
  if (auto why = unusable(info, shown, subject)) {
    return why;
  }
  file.identity = {info.st_dev, info.st_ino};
  file.fd = std::move(opened.fd);
  return std::nullopt;
}

// One record of the reader's answer, as the reader sent it.
void take_record(const spool_answer::Record& record, SpoolReading& reading) {
  namespace answer = spool_answer;
  switch (record.tag) {
    case answer::body:
      reading.bodies.emplace_back(record.payload);
      break;
    case answer::cut_short:
      reading.cut_short = record.payload;
      break;
    case answer::not_read:
      reading.not_read = record.payload;
      break;
    case answer::skipped:
      reading.skipped = answer::decode_skipped(record.payload).value_or(answer::SkippedRows{});
      break;
    default:
      break;
  }
}

// Why the answer is not whole: how the reader ended.
void take_end(const ReaderOutcome& outcome, SpoolReading& reading) {
  std::string why;
  if (outcome.timed_out) {
    why = fmt::format("the read took longer than {} s", spool_read_budget.count());
  } else if (outcome.over_cap) {
    why = fmt::format("the reader's answer came to more than {} bytes", answer_cap);
  } else if (outcome.exit_code) {
    why = fmt::format("the reader ended with exit status {} before its answer", *outcome.exit_code);
  } else {
    why = "the reader was killed by a signal before its answer";
  }
  (reading.bodies.empty() ? reading.not_read : reading.cut_short) = std::move(why);
}

}  // namespace

SpoolReading read_spool(const Below& base, const fs::path& relative) {
  const auto deadline = std::chrono::steady_clock::now() + spool_read_budget;
  SpoolReading reading;
  const fs::path spool = base.shown / relative;
  // The spool's directory is reached from the held one, and each file is opened in it once; the
  // reader gets only those descriptors, so a name swapped meanwhile is never looked at again.
  const Place place = place_below(base, relative);
  if (place.refusal) {
    reading.not_read = place.refusal->reason_for(spool);
    return reading;
  }
  const Below inbox{place.dir.get(), place.shown};
  std::array<SpoolFile, 3> files;
  const std::array<std::string, 3> names = {place.name, place.name + "-wal",
                                            place.name + "-journal"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto why = open_spool_file(inbox, names[i], spool, i > 0, files[i])) {
      reading.not_read = std::move(*why);
      return reading;
    }
  }

  SpoolHandover handover;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].fd.valid()) {
      handover.fds[i] = files[i].fd.get();
      handover.request.handed |= 1U << i;
      handover.request.files[i] = files[i].identity;
    }
  }
  try {
    const ReaderOutcome outcome = read_on_a_reader(
        handover, deadline, answer_cap,
        [&reading](const spool_answer::Record& record) { take_record(record, reading); });
    if (!outcome.whole) {
      take_end(outcome, reading);
    }
    reading.reader_peak_rss_kib = outcome.peak_rss_kib;
  } catch (const std::exception& error) {
    reading.not_read = fmt::format("the reader could not be started: {}", error.what());
  }
  return reading;
}

std::string describe(const spool_answer::SkippedRows& rows) {
  const std::pair<std::size_t, std::string_view> kinds[] = {
      {rows.blob, "BLOB"},
      {rows.integer, "INTEGER"},
      {rows.real, "REAL"},
      {rows.null, "NULL"},
      {rows.invalid_text, "TEXT not valid UTF-8"}};
  std::string text;
  for (const auto& [count, kind] : kinds) {
    if (count > 0) {
      text += fmt::format("{}{} {}", text.empty() ? "" : ", ", count, kind);
    }
  }
  return text;
}

}  // namespace suite
