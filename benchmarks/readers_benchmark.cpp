// Benchmarks of the suite's readers: the spool query and lossy decoding of output.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "file_drop_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace {

namespace fs = std::filesystem;

// read_spool on a spool of N rows, half of them delivered.
void BM_UndeliveredBodies(benchmark::State& state) {
  const file_drop::TestHome home{suite::TempDir("fdi_benchmark-")};
  const fs::path inbox = home.root() / ".vrk" / "zandlery" / "bench-sollo";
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
  for (auto _ : state) {
    benchmark::DoNotOptimize(file_drop::read_spool(home, "bench-sollo"));
  }
}
BENCHMARK(BM_UndeliveredBodies)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Lossy decoding of 8 MiB of output, valid and with an invalid byte every 64 bytes.
void BM_DecodeLossy(benchmark::State& state) {
  std::string bytes(std::size_t{8} << 20, 'a');
  if (state.range(0) != 0) {
    for (std::size_t i = 0; i < bytes.size(); i += 64) {
      bytes[i] = '\xff';
    }
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(suite::decode_lossy(bytes));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeLossy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
