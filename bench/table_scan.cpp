// Filtered navigation and filtered record counts over 100 000 readings, with
// and without an index the filter can use, against SQLite answering the same
// filter over the same rows (an in-memory database, with and without an index
// on the column). Navigation walks every visible record from the start;
// counting counts them. Our table is a table of the memory engine, with its
// records and index pages in the engine's own record and page managers, as
// the product keeps an in-memory table (SQLite's peer is in memory too); each
// round starts without a record bitmap, so that the scan itself is measured.
// IndexOrder walks the filtered rows in the order of the index the filter
// uses.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/support/median_reporter.h"
#include "engine/core/sql/expression.h"
#include "engine/storage/tables/record_buffer_hooks.h"
#include "engine/storage/tables/table_data.h"
#include "tests/support/engine/table_fixture.h"

namespace {

// Each table is filled with this many rows once, and every round of every benchmark reads the same
// rows.
constexpr int kRows = 100000;
// The filter selects 0.5 % of the rows: one device's readings of one series.
constexpr int kValues = 1000;
// The filter covers 5 of the 1000 values, so with values spread evenly a round matches about 500
// of the 100 000 rows.
constexpr int kWidth = 5;

// Moves the window by 37 each round, modulo 995, so low stays in 0..994 and low + 5 never passes
// 999. Round 3 gives "X >= 111 AND X < 116". PeerTable::Bind uses the same formula, so both sides
// answer the same range in the same round.
std::string FilterText(int round) {
    const int low = (round * 37) % (kValues - kWidth);
    return "X >= " + std::to_string(low) + " AND X < " + std::to_string(low + kWidth);
}

// Spreads the values over 0..999 by multiplying in unsigned 32-bit arithmetic, which wraps. Row 1
// gives 2654435761 % 1000 = 761. Row 2 wraps to 1013904226 and gives 226. Both tables load X from
// here, so they hold identical data.
int ValueOf(int row) {
    return static_cast<int>((static_cast<unsigned>(row) * 2654435761u) % kValues);
}

class OurTable {
  public:
    // Builds a memory-engine table with three integer columns, ID, X and Y. The hooks are
    // installed before the first insert and before any filter is parsed.
    explicit OurTable(bool indexed)
        : t(testing_support::Engine::Memory, {{"ID", zeb::TZEBDataType::Integer},
                                              {"X", zeb::TZEBDataType::Integer},
                                              {"Y", zeb::TZEBDataType::Integer}}) {
        zeb::InstallExpressionHooks();
        zeb::InstallStorageHooks();
        for (int i = 0; i < kRows; ++i) {
            t.Insert({{"ID", testing_support::Int(i)},
                      {"X", testing_support::Int(ValueOf(i))},
                      {"Y", testing_support::Int(i % 7)}});
        }
        // The index on X is built after all rows are in. Without it index_id_ stays -1, so
        // InIndexOrder(true) on the plain table leaves the cursor on no index.
        if (indexed) index_id_ = t.AddIndex("IX", {"X"});
        // The record buffer is made once. Filter puts it back on the cursor every round.
        t.cursor.CurrentRecordBuffer = t.cursor.NewRecord();
        buffer_ = t.cursor.CurrentRecordBuffer;
    }

    // Rows in the order of the index the filter uses (a grid sorted by it).
    void InIndexOrder(bool on) { t.cursor.IndexID = on ? index_id_ : -1; }

    // Installs a freshly parsed filter for this round's range and clears the record bitmap. It
    // then sets Bof and clears Eof so that the next Next starts at the first record. Walk and
    // Count both depend on this being called first.
    void Filter(int round) {
        zeb::TZEBCursor& c = t.cursor;
        c.FilterExpression = zeb::MakeErased<zeb::TZEBExpression>();
        c.FilterExpression->ParseFilter(&c, FilterText(round), false, false);
        c.ResetRecordBitmap();
        c.CurrentRecordBuffer = buffer_;
        c.Bof = true;
        c.Eof = false;
    }

    // Steps with Next until the result is no longer Found. The count is the number of records the
    // filter let through.
    std::int64_t Walk() {
        std::int64_t rows = 0;
        while (t.table->GetRecord(t.cursor, zeb::TZEBGetMode::Next) ==
               zeb::TZEBNavigationResult::Found) {
            ++rows;
        }
        return rows;
    }

    // Asks the engine for the count under the cursor's current filter, without walking the
    // records.
    std::int64_t Count() { return t.table->GetRecordCount(t.cursor); }

  private:
    testing_support::TableFixture t;
    void* buffer_ = nullptr;
    std::int32_t index_id_ = -1;
};

class PeerTable {
  public:
    // Loads the rows inside one transaction and builds the index only after loading, matching
    // OurTable. The three queries are prepared once and reused each round with new bindings.
    explicit PeerTable(bool indexed) {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
        Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, x INTEGER, y INTEGER)");
        Exec("BEGIN");
        sqlite3_stmt* insert = Prepare("INSERT INTO t VALUES (?, ?, ?)");
        for (int i = 0; i < kRows; ++i) {
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, ValueOf(i));
            sqlite3_bind_int(insert, 3, i % 7);
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("insert");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
        if (indexed) Exec("CREATE INDEX ix ON t (x)");
        walk_ = Prepare("SELECT id, x, y FROM t WHERE x >= ? AND x < ?");
        ordered_ = Prepare("SELECT id, x, y FROM t WHERE x >= ? AND x < ? ORDER BY x");
        count_ = Prepare("SELECT COUNT(*) FROM t WHERE x >= ? AND x < ?");
    }
    ~PeerTable() {
        sqlite3_finalize(walk_);
        sqlite3_finalize(ordered_);
        sqlite3_finalize(count_);
        sqlite3_close(db_);
    }
    PeerTable(const PeerTable&) = delete;
    PeerTable& operator=(const PeerTable&) = delete;

    // Any step result other than SQLITE_ROW ends the loop, an error included. The reset lets the
    // next round bind new values to the same statement.
    std::int64_t Walk(int round, bool ordered = false) {
        sqlite3_stmt* statement = ordered ? ordered_ : walk_;
        Bind(statement, round);
        std::int64_t rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
        sqlite3_reset(statement);
        return rows;
    }

    // Zero is returned when the step yields no row.
    std::int64_t Count(int round) {
        Bind(count_, round);
        std::int64_t rows = 0;
        if (sqlite3_step(count_) == SQLITE_ROW) rows = sqlite3_column_int64(count_, 0);
        sqlite3_reset(count_);
        return rows;
    }

  private:
    // Same window as FilterText. If the two formulas differed, the two sides would filter
    // different rows.
    static void Bind(sqlite3_stmt* statement, int round) {
        const int low = (round * 37) % (kValues - kWidth);
        sqlite3_bind_int(statement, 1, low);
        sqlite3_bind_int(statement, 2, low + kWidth);
    }
    void Exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql);
    }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql);
        return statement;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* walk_ = nullptr;
    sqlite3_stmt* ordered_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
};

// Function-local statics are built on the first call. That call happens before a benchmark's timed
// loop, so loading is not measured. Later benchmarks reuse the same table.
OurTable& Ours(bool indexed) {
    static OurTable plain(false);
    static OurTable with_index(true);
    return indexed ? with_index : plain;
}

PeerTable& Peer(bool indexed) {
    static PeerTable plain(false);
    static PeerTable with_index(true);
    return indexed ? with_index : plain;
}

// Each iteration filters a new range through round++. The row totals feed DoNotOptimize so the
// walks cannot be dropped as unused.
void BM_OursNavigate(benchmark::State& state, bool indexed) {
    OurTable& table = Ours(indexed);
    int round = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        table.Filter(round++);
        rows += table.Walk();
    }
    benchmark::DoNotOptimize(rows);
}

void BM_OursNavigateInOrder(benchmark::State& state) {
    OurTable& table = Ours(true);
    // The indexed table is shared with the Navigate and Count benchmarks on Index. The index order
    // is therefore switched off again after the loop, so those benchmarks scan in their usual
    // order.
    table.InIndexOrder(true);
    int round = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        table.Filter(round++);
        rows += table.Walk();
    }
    table.InIndexOrder(false);
    benchmark::DoNotOptimize(rows);
}

void BM_PeerNavigateInOrder(benchmark::State& state) {
    PeerTable& table = Peer(true);
    int round = 0;
    std::int64_t rows = 0;
    // Passing true selects the statement with ORDER BY x, which is SQLite's counterpart to walking
    // in index order.
    for (auto _ : state) rows += table.Walk(round++, true);
    benchmark::DoNotOptimize(rows);
}

void BM_OursCount(benchmark::State& state, bool indexed) {
    OurTable& table = Ours(indexed);
    int round = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        table.Filter(round++);
        rows += table.Count();
    }
    benchmark::DoNotOptimize(rows);
}

void BM_PeerNavigate(benchmark::State& state, bool indexed) {
    PeerTable& table = Peer(indexed);
    int round = 0;
    std::int64_t rows = 0;
    for (auto _ : state) rows += table.Walk(round++);
    benchmark::DoNotOptimize(rows);
}

void BM_PeerCount(benchmark::State& state, bool indexed) {
    PeerTable& table = Peer(indexed);
    int round = 0;
    std::int64_t rows = 0;
    for (auto _ : state) rows += table.Count(round++);
    benchmark::DoNotOptimize(rows);
}

}  // namespace

// Registers names such as "Navigate/Ours/NoIndex" and "Count/SQLite/Index". The table printed at
// the end looks them up by these exact names.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* kinds[] = {"NoIndex", "Index"};
    for (int indexed = 0; indexed < 2; ++indexed) {
        const std::string suffix = std::string("/") + kinds[indexed];
        benchmark::RegisterBenchmark(("Navigate/Ours" + suffix).c_str(), BM_OursNavigate,
                                     indexed == 1);
        benchmark::RegisterBenchmark(("Navigate/SQLite" + suffix).c_str(), BM_PeerNavigate,
                                     indexed == 1);
        benchmark::RegisterBenchmark(("Count/Ours" + suffix).c_str(), BM_OursCount, indexed == 1);
        benchmark::RegisterBenchmark(("Count/SQLite" + suffix).c_str(), BM_PeerCount, indexed == 1);
    }
    benchmark::RegisterBenchmark("Navigate/Ours/IndexOrder", BM_OursNavigateInOrder);
    benchmark::RegisterBenchmark("Navigate/SQLite/IndexOrder", BM_PeerNavigateInOrder);
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints seconds rather than milliseconds, one row per operation and kind. A ratio of 0 means
    // one side did not run, for example when a benchmark filter left it out.
    std::printf("\n%-22s %14s %14s %8s\n", "median (real)", "ours s", "sqlite s", "ratio");
    for (const char* operation : {"Navigate", "Count"}) {
        for (const char* kind : {"NoIndex", "Index", "IndexOrder"}) {
            // No IndexOrder benchmark is registered for Count, so that pair is skipped.
            if (std::string(operation) == "Count" && std::string(kind) == "IndexOrder") continue;
            const std::string name = std::string(operation) + "/" + kind;
            const double ours = reporter.RealSeconds(std::string(operation) + "/Ours/" + kind);
            const double peer = reporter.RealSeconds(std::string(operation) + "/SQLite/" + kind);
            std::printf("%-22s %14.6f %14.6f %8.2f\n", name.c_str(), ours, peer,
                        bench_support::MedianReporter::Ratio(ours, peer));
        }
    }
    benchmark::Shutdown();
    return 0;
}
