// Benchmarks of the suite's readers against the plain work underneath them: the spool query
// against a raw SQLite loop, lossy decoding against memcpy.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <utf8.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "baseline.hpp"
#include "file_drop_fixtures.hpp"
#include "support/spool.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using fdi_benchmarks::time_against_baseline;

// The same query stepped in a plain loop, every text row kept.
std::vector<std::string> raw_bodies(const fs::path& spool) {
  std::vector<std::string> bodies;
  sqlite3* db = nullptr;
  sqlite3_open_v2(spool.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT body FROM messages WHERE delivered = 0 ORDER BY id ASC", -1,
                     &statement, nullptr);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    bodies.emplace_back(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return bodies;
}

// read_spool on a spool of N rows, half of them delivered, against the plain query loop.
void BM_ReadSpool(benchmark::State& state) {
  const file_drop::TestHome home{suite::TempDir("fdi_benchmark-")};
  const fs::path spool = fs::path(".vrk") / "zandlery" / "bench-sollo" / "spool.db";
  const fs::path inbox = home.root() / spool.parent_path();
  fs::create_directories(inbox);
  sqlite3* db = nullptr;
  sqlite3_open((inbox / "spool.db").c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE messages (id INTEGER PRIMARY KEY, body TEXT, delivered INTEGER);"
               "BEGIN;",
               nullptr, nullptr, nullptr);
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const std::string insert =
        "INSERT INTO messages (body, delivered) VALUES "
        "('<event type=\"file_drop\" kind=\"commune\">body " +
        std::to_string(i) + "</event>', " + std::to_string(i % 2) + ");";
    sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  time_against_baseline(
      state, [&home, &spool] { benchmark::DoNotOptimize(suite::read_spool(home.below(), spool)); },
      [&inbox] { benchmark::DoNotOptimize(raw_bodies(inbox / "spool.db")); });
}
BENCHMARK(BM_ReadSpool)->Arg(10)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 8 MiB of output: plain ASCII (0), valid text with a multi-byte character every 16 bytes (1),
// an invalid byte every 64 bytes (2), and nothing but 0xff (3).
std::string output_of_kind(std::int64_t kind) {
  std::string bytes(std::size_t{8} << 20, 'a');
  const auto every = [&bytes](std::size_t step, std::string_view piece) {
    for (std::size_t i = 0; i + piece.size() <= bytes.size(); i += step) {
      bytes.replace(i, piece.size(), piece);
    }
  };
  switch (kind) {
    case 1:
      every(16, "\xc3\xa9");
      break;
    case 2:
      every(64, "\xff");
      break;
    case 3:
      every(1, "\xff");
      break;
    default:
      break;
  }
  return bytes;
}

// Lossy decoding against a memcpy of the same bytes into a new buffer.
void BM_DecodeLossy(benchmark::State& state) {
  const std::string bytes = output_of_kind(state.range(0));
  time_against_baseline(
      state, [&bytes] { benchmark::DoNotOptimize(base::decode_lossy(bytes)); },
      [&bytes] {
        std::string copy(bytes.size(), '\0');
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
      });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeLossy)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Lossy decoding against utfcpp's replace_invalid into a string, byte by byte.
void BM_DecodeLossyAgainstUtfcpp(benchmark::State& state) {
  const std::string bytes = output_of_kind(state.range(0));
  time_against_baseline(
      state, [&bytes] { benchmark::DoNotOptimize(base::decode_lossy(bytes)); },
      [&bytes] {
        std::string text;
        text.reserve(bytes.size());
        utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(text));
        benchmark::DoNotOptimize(text.data());
      });
}
BENCHMARK(BM_DecodeLossyAgainstUtfcpp)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
