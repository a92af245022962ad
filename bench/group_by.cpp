// The group-by operator beside SQLite (Debian's library, an in-memory
// database, prepared statements) over the same 50 000 readings of a MEMORY
// table, Gruppe (500 groups, stored out of order) and Wert:
//   - GroupBy:       SELECT Gruppe, COUNT(*), SUM(Wert) ... GROUP BY Gruppe
//   - CountDistinct: SELECT COUNT(DISTINCT Wert) ... (one group)
//   - CountAll:      SELECT COUNT(*) ... (one group, answered from the count)
// Ours builds the operator over a table access, opens it (which sorts the
// child, groups it into a TEMP result table) and walks the result; SQLite
// steps through the statement's rows. Gruppe has an index on both sides.
// Prints the median times side by side and the ratios ours / SQLite.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/median_reporter.h"
#include "bench/support/peer_support.h"
#include "bench/support/resource_use.h"
#include "engine/core/sql/expression.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/operators/query_group_by_operator.h"
#include "engine/frontend/operators/query_table_operator.h"
#include "platform/dataset/field.h"

namespace {

using bench_support::Check;

// Every run of every operation reads all of these rows.
constexpr int kRows = 50000;
// The GroupBy operation expects exactly this many result rows, so every group must occur in the
// data.
constexpr int kGroups = 500;
const char* const kTable = "BENCH_GROUP_BY";

// Multiplying in uint32 wraps around, which scatters consecutive rows: row 1 goes to group 261 and
// row 2 to group 226.
int GroupOf(int row) {
    return static_cast<int>((static_cast<std::uint32_t>(row) * 2654435761u) % kGroups);
}
// Wert ranges from 0 to 999; row 1 gives 503. Since 49999 × 40503 is below 2^32, nothing wraps
// here.
int ValueOf(int row) {
    return static_cast<int>((static_cast<std::uint32_t>(row) * 40503u) % 1000);
}

// ---- Ours -----------------------------------------------------------------------------------

void MakeOurTable() {
    // An existing table of the same name is deleted first, so each start begins from an empty
    // table.
    zeb::TZEBTable table;
    table.SetDatabaseName("MEMORY");
    table.SetTableName(kTable);
    if (table.Exists()) table.DeleteTable();
    table.FieldDefs().Add("ID", db::TFieldType::ftInteger, 0, true);
    table.FieldDefs().Add("Gruppe", db::TFieldType::ftInteger);
    table.FieldDefs().Add("Wert", db::TFieldType::ftInteger);
    table.CreateTable();
    // The index is added after CreateTable and before Open, matching SQLite's index on Gruppe.
    table.AddIndex("IX_GRUPPE", "Gruppe");
    table.Open();
    for (int i = 0; i < kRows; ++i) {
        table.Append();
        table.FieldByName("ID")->SetAsInteger(i);
        table.FieldByName("Gruppe")->SetAsInteger(GroupOf(i));
        table.FieldByName("Wert")->SetAsInteger(ValueOf(i));
        table.Post();
    }
}

void DropOurTable() {
    zeb::TZEBTable table;
    table.SetDatabaseName("MEMORY");
    table.SetTableName(kTable);
    if (table.Exists()) table.DeleteTable();
}

// Throws with the text when it fails to parse, so a bad aggregate stops the program before
// anything is timed.
zeb::TZEBSelectListItem Expr(const std::string& text, const std::string& alias) {
    zeb::TZEBSelectListItem item;
    item.IsExpression = true;
    item.Expression = std::make_unique<zeb::TZEBExpression>();
    if (!item.Expression->ParseValueText(text)) throw std::runtime_error(text);
    item.Alias = alias;
    return item;
}

// Opens the query and reads every row; the number of rows.
std::int64_t RunOurs(bool grouped, const std::vector<std::string>& aggregates) {
    // A new dataset and operator are built on every call, so setup, sorting and grouping all fall
    // inside each timed iteration.
    auto dataset = std::make_unique<zeb::TZEBTable>();
    dataset->SetDatabaseName("MEMORY");
    dataset->SetTableName(kTable);
    auto leaf = std::make_unique<zeb::TZEBAOTable>(kTable, "", nullptr, std::move(dataset));
    zeb::TZEBFields items;
    // When grouped, the select list starts with Gruppe, followed by the aggregates aliased A0, A1
    // and so on.
    if (grouped) {
        zeb::TZEBSelectListItem gruppe;
        gruppe.FieldName = "Gruppe";
        items.push_back(std::move(gruppe));
    }
    for (std::size_t i = 0; i < aggregates.size(); ++i)
        items.push_back(Expr(aggregates[i], "A" + std::to_string(i)));
    zeb::TZEBFields group_by;
    if (grouped) {
        zeb::TZEBSelectListItem gruppe;
        gruppe.FieldName = "Gruppe";
        group_by.push_back(std::move(gruppe));
    }
    // Index of the last select item: 2 for GroupBy (Gruppe, COUNT, SUM) and 0 for the
    // single-aggregate operations.
    const auto last = static_cast<std::int32_t>(items.size()) - 1;
    // A null group-by list makes the whole table one group, so those operations yield one row.
    zeb::TZEBAOGroupBy op(std::move(leaf), grouped ? &group_by : nullptr, items, last);
    op.BuildFieldList(items, last, false);
    op.MakeUniqueFieldNames();
    op.OpenResult(true, nullptr, nullptr);
    std::int64_t rows = 0;
    std::int64_t sum = 0;
    zeb::TZEBTable& result = op.ResultTable();
    for (op.First(); !op.Eof(); op.Next()) {
        ++rows;
        // Sums the last column (SUM(Wert) for GroupBy) so the reads cannot be optimized away,
        // mirroring RunPeer.
        sum += result.Fields()[result.FieldCount() - 1]->AsInteger();
    }
    benchmark::DoNotOptimize(sum);
    return rows;
}

// ---- SQLite ---------------------------------------------------------------------------------

sqlite3* peer = nullptr;

void MakePeer() {
    Check(sqlite3_open(":memory:", &peer), peer);
    // BEGIN runs in the same call, so all 50 000 inserts go into one transaction that COMMIT
    // closes below.
    Check(sqlite3_exec(peer,
                       "CREATE TABLE t (ID INTEGER PRIMARY KEY, Gruppe INTEGER, Wert INTEGER);"
                       "CREATE INDEX ix_gruppe ON t (Gruppe); BEGIN",
                       nullptr, nullptr, nullptr),
          peer);
    sqlite3_stmt* insert = nullptr;
    // Prepared once and reset after each row; only the three bound values change.
    Check(sqlite3_prepare_v2(peer, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr), peer);
    for (int i = 0; i < kRows; ++i) {
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_int(insert, 2, GroupOf(i));
        sqlite3_bind_int(insert, 3, ValueOf(i));
        Check(sqlite3_step(insert), peer);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr), peer);
}

std::int64_t RunPeer(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    // The statement is prepared on every call, just as RunOurs builds its operator on every call.
    Check(sqlite3_prepare_v2(peer, sql, -1, &statement, nullptr), peer);
    std::int64_t rows = 0;
    std::int64_t sum = 0;
    int rc;
    // Steps until the result is no longer SQLITE_ROW; that final code is then passed to Check.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        ++rows;
        sum += sqlite3_column_int64(statement, sqlite3_column_count(statement) - 1);
    }
    Check(rc, peer);
    sqlite3_finalize(statement);
    benchmark::DoNotOptimize(sum);
    return rows;
}

// ---- Registration ---------------------------------------------------------------------------

struct Operation {
    // rows is the row count both sides must return; any other count marks the run as an error.
    const char* name;
    bool grouped;
    std::vector<std::string> aggregates;
    const char* sql;
    std::int64_t rows;
};

// Built once as a static, so the pointers that Register's lambdas capture stay valid for the whole
// program.
const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations = {
        {"GroupBy",
         true,
         {"COUNT(*)", "SUM(Wert)"},
         "SELECT Gruppe, COUNT(*), SUM(Wert) FROM t GROUP BY Gruppe",
         kGroups},
        {"CountDistinct", false, {"COUNT(DISTINCT Wert)"}, "SELECT COUNT(DISTINCT Wert) FROM t", 1},
        {"CountAll", false, {"COUNT(*)"}, "SELECT COUNT(*) FROM t", 1},
    };
    return operations;
}

// These names must match the names in Operations(), since they pair each _Ours result with its
// _SQLite result.
const char* const kOperations[] = {"GroupBy", "CountDistinct", "CountAll"};

void Register() {
    for (const Operation& operation : Operations()) {
        // Captured by pointer into the static vector, which outlives every benchmark run.
        const Operation* op = &operation;
        benchmark::RegisterBenchmark((std::string(op->name) + "_Ours").c_str(),
                                     [op](benchmark::State& state) {
                                         const bench_support::CountResources resources(state);
                                         for (auto _ : state) {
                                             // A wrong count marks the benchmark as failed rather
                                             // than reporting a misleading time.
                                             if (RunOurs(op->grouped, op->aggregates) != op->rows)
                                                 state.SkipWithError("wrong row count");
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string(op->name) + "_SQLite").c_str(),
                                     [op](benchmark::State& state) {
                                         const bench_support::CountResources resources(state);
                                         for (auto _ : state) {
                                             if (RunPeer(op->sql) != op->rows)
                                                 state.SkipWithError("wrong row count");
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace

// The engine starts before the tables are built; both sides' data is filled before registration,
// so no timed run pays for it. Cleanup runs in reverse, and the engine shuts down last.
int main(int argc, char** argv) {
    zeb::StartupEngine();
    MakeOurTable();
    MakePeer();
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintOursVersusPeer(kOperations);
    benchmark::Shutdown();
    sqlite3_close(peer);
    DropOurTable();
    zeb::ShutdownEngine();
    return 0;
}
