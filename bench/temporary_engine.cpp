// The spill path of big query results: one million small rows (16 bytes)
// appended to a temporary table whose memory part holds only 1000 rows, then
// read back sequentially, beside the same rows in an SQLite temporary table
// (temp_store=FILE, one transaction, prepared statements). Ours runs twice:
// with the one-record write buffer of the original design (one write per
// spilled row) and with the 64 KB write buffer the engine now uses.
// Prints the medians side by side and the ratios at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bench/support/median_reporter.h"
#include "engine/storage/memory/temporary_record_manager.h"
#include "engine/storage/memory/temporary_table_data.h"

namespace {

// These sizes are shared by all three benchmarks, and the heading printed in main spells out the
// same row count and row size, so the heading must change with them.
constexpr std::int64_t kRows = 1000000;
// Must equal the bytes MakeRow writes: two 8-byte integers.
constexpr std::int32_t kRecordSize = 16;
constexpr std::int64_t kMemoryRows = 1000;

// Fills a row with a = i and b = 7i + 3 in native byte order; i = 2 gives a = 2 and b = 17. The
// SQLite run inserts the same pair, so both sides hold the same values.
void MakeRow(std::int64_t i, std::uint8_t* row) {
    const std::int64_t a = i;
    const std::int64_t b = i * 7 + 3;
    std::memcpy(row, &a, 8);
    std::memcpy(row + 8, &b, 8);
}

// A fresh record manager is built inside the timed loop, so each iteration times construction, a
// million inserts and one full sequential read. The two variants differ only in the write buffer
// size, counted in records.
void RunOurs(benchmark::State& state, std::int32_t write_buffer_records) {
    for (auto _ : state) {
        zeb::TZEBTemporaryRecordManager::Options options;
        options.memory_limit = kMemoryRows;
        options.write_buffer_records = write_buffer_records;
        zeb::TZEBTemporaryRecordManager records(kRecordSize, options);
        std::uint8_t row[kRecordSize];
        zeb::TZEBRecordID id;
        for (std::int64_t i = 0; i < kRows; ++i) {
            MakeRow(i, row);
            // A failed insert throws, so the run stops instead of timing a partial table.
            if (!records.InsertRecord(0, row, id)) throw std::runtime_error("insert failed");
        }
        // The navigation reads into the same row buffer the inserts used. GetRecord is called with
        // this one navigation until its result is anything other than Found.
        zeb::TZEBRecordNavigation navigation;
        navigation.Mode = zeb::TZEBGetMode::Next;
        navigation.Bof = true;
        navigation.RecordBuffer = row;
        std::int64_t sum = 0;
        std::int64_t count = 0;
        for (records.GetRecord(0, navigation);
             navigation.Result == zeb::TZEBNavigationResult::Found;
             records.GetRecord(0, navigation)) {
            std::int64_t b = 0;
            std::memcpy(&b, row + 8, 8);
            // Summing b over i = 0 .. 999999 gives 7 * 499999500000 + 3000000 = 3499999500000,
            // well inside int64. DoNotOptimize below keeps the read loop from being dropped.
            sum += b;
            ++count;
        }
        // Every inserted row must come back; a shortfall throws instead of reporting a time.
        if (count != kRows) throw std::runtime_error("rows lost");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void Ours_OneRecordWriteBuffer(benchmark::State& state) {
    RunOurs(state, 1);
}

void Ours_64KWriteBuffer(benchmark::State& state) {
    // The buffer size comes from the engine's default for 16-byte records, so this run follows
    // whatever size the engine itself uses.
    RunOurs(state, zeb::TZEBTemporaryTableData::DefaultWriteBufferRecords(kRecordSize));
}

// sqlite3_step returns SQLITE_DONE for an insert and SQLITE_ROW for a row read, so both count as
// success beside SQLITE_OK.
void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void SQLite_TempTable(benchmark::State& state) {
    for (auto _ : state) {
        sqlite3* db = nullptr;
        Check(sqlite3_open(":memory:", &db), db);
        Check(sqlite3_exec(db, "PRAGMA temp_store=FILE", nullptr, nullptr, nullptr), db);
        Check(sqlite3_exec(db, "CREATE TEMP TABLE t(a INTEGER, b INTEGER)", nullptr, nullptr,
                           nullptr),
              db);
        // One explicit transaction around all inserts keeps SQLite from committing once per row.
        Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr), db);
        for (std::int64_t i = 0; i < kRows; ++i) {
            sqlite3_bind_int64(insert, 1, i);
            sqlite3_bind_int64(insert, 2, i * 7 + 3);
            Check(sqlite3_step(insert), db);
            // Resetting lets the prepared insert run again, and the next two binds replace both
            // parameters.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        sqlite3_stmt* select = nullptr;
        Check(sqlite3_prepare_v2(db, "SELECT a, b FROM t", -1, &select, nullptr), db);
        std::int64_t sum = 0;
        std::int64_t count = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // Column 1 is b, the same column the read loop of RunOurs sums.
            sum += sqlite3_column_int64(select, 1);
            ++count;
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        if (count != kRows) throw std::runtime_error("rows lost");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Iterations(1) and UseRealTime() time one full run by the wall clock. They also add the
// /iterations:1/real_time suffix to the name that main looks up.
BENCHMARK(Ours_OneRecordWriteBuffer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(Ours_64KWriteBuffer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SQLite_TempTable)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unknown command-line flags end the program with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names must match the registered benchmarks plus the suffix their options add, or the
    // lookups find no result.
    const double one = reporter.RealSeconds("Ours_OneRecordWriteBuffer/iterations:1/real_time");
    const double big = reporter.RealSeconds("Ours_64KWriteBuffer/iterations:1/real_time");
    const double sqlite = reporter.RealSeconds("SQLite_TempTable/iterations:1/real_time");
    std::printf("\nMedians, 1 000 000 rows of 16 bytes appended and read back (seconds)\n");
    std::printf("%-34s %10.3f\n", "ours, one-record write buffer", one);
    std::printf("%-34s %10.3f\n", "ours, 64 KB write buffer", big);
    std::printf("%-34s %10.3f\n", "SQLite temporary table", sqlite);
    std::printf("\nRatios (ours / peer; below 1 means ours is faster)\n");
    std::printf("%-34s %10.3f\n", "64 KB buffer / one-record buffer",
                bench_support::MedianReporter::Ratio(big, one));
    std::printf("%-34s %10.3f\n", "one-record buffer / SQLite",
                bench_support::MedianReporter::Ratio(one, sqlite));
    std::printf("%-34s %10.3f\n", "64 KB buffer / SQLite",
                bench_support::MedianReporter::Ratio(big, sqlite));
    benchmark::Shutdown();
    return 0;
}
