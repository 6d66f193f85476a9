// The idle spool readers, kept for the next read.
#include "spool_readers.hpp"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace suite {

namespace {

// A reader that peaked above this during its read is ended after it.
constexpr long retire_above_kib = 64 * 1024;

using Reader = std::unique_ptr<SpoolReaderProcess>;

// Never destroyed: at the end of the process the readers end by themselves, as their sockets
// close, or by the interrupt clean-up, which may have reaped them before static destructors run.
struct Idle {
  std::mutex mutex;
  std::vector<Reader> readers;
};

Idle& idle_readers() {
  static Idle* const idle = new Idle;  // NOLINT(cppcoreguidelines-owning-memory)
  return *idle;
}

Reader take_reader() {
  std::vector<Reader> ended;  // reaped outside the lock
  {
    Idle& idle = idle_readers();
    const std::lock_guard lock(idle.mutex);
    while (!idle.readers.empty()) {
      Reader reader = std::move(idle.readers.back());
      idle.readers.pop_back();
      if (reader->idle()) {
        return reader;
      }
      ended.push_back(std::move(reader));
    }
  }
  return SpoolReaderProcess::start();
}

void give_back(Reader reader) {
  Idle& idle = idle_readers();
  const std::lock_guard lock(idle.mutex);
  idle.readers.push_back(std::move(reader));
}

}  // namespace

void end_spool_readers() {
  std::vector<Reader> ended;  // reaped outside the lock
  {
    Idle& idle = idle_readers();
    const std::lock_guard lock(idle.mutex);
    ended.swap(idle.readers);
  }
}

ReaderOutcome read_on_a_reader(const SpoolHandover& handover,
                               std::chrono::steady_clock::time_point deadline,
                               std::size_t answer_cap, const RecordSink& take) {
  Reader reader = take_reader();
  ReaderOutcome outcome = reader->read(handover, deadline, answer_cap, take);
  if (outcome.whole && outcome.peak_rss_kib.value_or(0) <= retire_above_kib) {
    give_back(std::move(reader));
  }
  return outcome;
}

}  // namespace suite
