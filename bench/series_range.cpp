// Reading series by their key range through the table component (TZEBTable on
// a disk file) beside SQLite (Debian's library, prepared statements, a file
// database, in its default and its exclusive locking mode), one run, on the
// same table of readings
//   WerteStat(MainID, LaufendeNr, Haerte), index ISerie on (MainID, LaufendeNr):
//   100 series of 1 000 readings.
//   - SeriesRange: every series read by SetRange on its MainID, forward, two
//     fields per row (SQLite: WHERE MainID = ? ORDER BY LaufendeNr);
//   - RangeFilter: inside each series' range the filter
//     "(LaufendeNr >= 3) and (LaufendeNr <= 7) and MainID >= 0" (SQLite: the
//     same bounds in the WHERE clause);
//   - IndexOrder: every reading in the order of ISerie, forward and back.
// Prints the median times side by side and the ratios ours / SQLite.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/support/median_reporter.h"
#include "bench/support/peer_support.h"
#include "bench/support/resource_use.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "platform/dataset/field.h"
#include "platform/dataset/index_defs.h"

namespace {

using bench_support::Check;
using bench_support::Exec;

// MainID runs from 0 to kSeries - 1, and each value marks one series; the range benchmarks visit
// them in that order.
constexpr int kSeries = 100;
constexpr int kReadingsPerSeries = 1000;
// 100 × 1 000 = 100 000 rows in each store. IndexOrder reads them once forward and once back, so
// it expects 200 000.
constexpr int kRows = kSeries * kReadingsPerSeries;
// These are inclusive bounds on LaufendeNr. The range 3..7 keeps 7 - 3 + 1 = 5 readings in every
// series, the count both RangeFilter benchmarks expect.
constexpr int kFilterLow = 3;
constexpr int kFilterHigh = 7;

std::string Folder() {
    // A function-local static, so the scratch folder is made on first use and every caller, main's
    // final removal included, gets the same path.
    static const std::string folder = bench_support::ScratchFolder("bench_series_range");
    return folder;
}

double HaerteOf(int n) {
    // Row n gets the same value in both stores, so the sums come from equal data. n % 613 keeps
    // values within 200.0 to 276.5; for example, n = 614 gives 200.125.
    return 200.0 + (n % 613) * 0.125;
}

// The series are written interleaved, as several stations' readings arrive,
// so that a series' rows do not lie together in the file.
int MainIdOf(int n) {
    return n % kSeries;
}
// With kRows = 100 000, n / kSeries runs 0..999, so each series gets every LaufendeNr from 0 to
// 999 once. For example, n = 1 234 becomes reading 12 of series 34.
int LaufendeNrOf(int n) {
    return n / kSeries;
}

// Turns a wrong row count inside a timed loop into a runtime_error carrying what.
void Expect(bool holds, const char* what) {
    if (!holds) throw std::runtime_error(what);
}

// ---- Ours ------------------------------------------------------------------------------------

std::unique_ptr<zeb::TZEBDatabase> ours_database;

// Each call yields a new, unopened table, bound only by name to the database "Series" and the
// table "WerteStat"; callers set definitions or an index before opening it.
std::unique_ptr<zeb::TZEBTable> OursTable() {
    auto table = std::make_unique<zeb::TZEBTable>();
    table->SetDatabaseName("Series");
    table->SetTableName("WerteStat");
    return table;
}

void BuildOurs() {
    const std::string path = Folder() + "/series.zeb";
    // Deletes any file left from an earlier run, so CreateDatabase starts from an empty file.
    std::filesystem::remove(path);
    // The database object is held in a global so it stays open across all benchmarks; the tables
    // refer to it only through the name "Series" set here.
    ours_database = std::make_unique<zeb::TZEBDatabase>();
    ours_database->SetName("Series");
    ours_database->SetDatabaseName("Series");
    ours_database->SetDatabaseFileName(path);
    ours_database->CreateDatabase();
    ours_database->Open();
    auto table = OursTable();
    table->FieldDefs().Add("MainID", db::TFieldType::ftInteger);
    table->FieldDefs().Add("LaufendeNr", db::TFieldType::ftInteger);
    table->FieldDefs().Add("Haerte", db::TFieldType::ftFloat);
    // One compound index, MainID then LaufendeNr. SetRange on a single MainID and the ordered
    // walks in IndexOrder both go through it.
    table->IndexDefs().Add("ISerie", "MainID;LaufendeNr");
    table->CreateTable();
    table->Open();
    db::TField* main_id = table->FieldByName("MainID");
    db::TField* nr = table->FieldByName("LaufendeNr");
    db::TField* haerte = table->FieldByName("Haerte");
    // All 100 000 appends run in one transaction, which is committed once after the loop.
    ours_database->StartTransaction();
    for (int n = 0; n < kRows; ++n) {
        table->Append();
        main_id->SetAsInteger(MainIdOf(n));
        nr->SetAsInteger(LaufendeNrOf(n));
        haerte->SetAsFloat(HaerteOf(n));
        table->Post();
    }
    ours_database->Commit(true);
    table->Close();
}

// Opens a fresh table with ISerie as its index, so rows arrive in MainID, LaufendeNr order and
// range keys refer to MainID.
std::unique_ptr<zeb::TZEBTable> OpenSeriesTable() {
    auto table = OursTable();
    table->SetIndexName("ISerie");
    table->Open();
    return table;
}

// Reads the rows of the table's current range; their count.
std::int64_t WalkForward(zeb::TZEBTable& table, double& sum) {
    // Fields are looked up once per walk, not per row. Summing both fields keeps the reads from
    // being dropped as unused.
    db::TField* nr = table.FieldByName("LaufendeNr");
    db::TField* haerte = table.FieldByName("Haerte");
    std::int64_t rows = 0;
    // Starts at First, so the walk covers the whole current range, or the whole table when no
    // range is set.
    for (table.First(); !table.Eof(); table.Next()) {
        sum += nr->AsInteger() + haerte->AsFloat();
        ++rows;
    }
    return rows;
}

// ---- SQLite ----------------------------------------------------------------------------------

bench_support::PeerConnections peers;

sqlite3* PeerDb() {
    // The reference points into the current slot of peers, so the assignment below stores the new
    // connection for later calls.
    sqlite3*& db = peers.Current();
    if (db == nullptr)
        db = bench_support::OpenPeerFile(Folder() + "/" + bench_support::PeerFile("series"));
    return db;
}

void BuildPeer() {
    // The SQLite file is built once under its own name with its own connection, closed, and then
    // copied.
    const std::string path = Folder() + "/built.sqlite";
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    Exec(db, "PRAGMA journal_mode=DELETE");
    Exec(db, "CREATE TABLE WerteStat(MainID INTEGER, LaufendeNr INTEGER, Haerte REAL)");
    Exec(db, "CREATE INDEX ISerie ON WerteStat(MainID, LaufendeNr)");
    sqlite3_stmt* insert = nullptr;
    // One prepared INSERT is rebound and reset for each row; Check receives each return code
    // together with the connection.
    Check(sqlite3_prepare_v2(db, "INSERT INTO WerteStat VALUES(?,?,?)", -1, &insert, nullptr), db);
    Exec(db, "BEGIN");
    for (int n = 0; n < kRows; ++n) {
        sqlite3_bind_int(insert, 1, MainIdOf(n));
        sqlite3_bind_int(insert, 2, LaufendeNrOf(n));
        sqlite3_bind_double(insert, 3, HaerteOf(n));
        Check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");
    sqlite3_finalize(insert);
    sqlite3_close(db);
    // Both names get a copy of the same built file, so each starts with the same 100 000 rows and
    // the same index.
    for (const char* copy : {"/series.sqlite", "/series_excl.sqlite"})
        std::filesystem::copy_file(path, Folder() + copy,
                                   std::filesystem::copy_options::overwrite_existing);
}

// Owns one prepared statement on the current peer connection. Copying is deleted, so only the
// destructor finalises it.
class Statement {
  public:
    explicit Statement(const char* sql) {
        Check(sqlite3_prepare_v2(PeerDb(), sql, -1, &s_, nullptr), PeerDb());
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return s_; }

    // Steps until no row comes back, then resets, so the next bind and run start from the top.
    // Columns 0 and 1 follow the SELECT list LaufendeNr, Haerte.
    std::int64_t ReadAll(double& sum) {
        std::int64_t rows = 0;
        while (sqlite3_step(s_) == SQLITE_ROW) {
            sum += sqlite3_column_int(s_, 0) + sqlite3_column_double(s_, 1);
            ++rows;
        }
        sqlite3_reset(s_);
        return rows;
    }

  private:
    sqlite3_stmt* s_ = nullptr;
};

void BuildFiles() {
    // The lambda runs only on the first call from any benchmark: the engine starts before both
    // files are built, and later calls find the static already set.
    static const bool built = [] {
        zeb::StartupEngine();
        BuildOurs();
        BuildPeer();
        return true;
    }();
    (void)built;
}

// ---- Benchmarks ------------------------------------------------------------------------------

void SeriesRange_Ours(benchmark::State& state) {
    BuildFiles();
    auto table = OpenSeriesTable();
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        for (int m = 0; m < kSeries; ++m) {
            // Equal low and high keys on the first index field select one whole series. For
            // example, m = 34 yields its 1 000 readings in LaufendeNr order.
            table->SetRange({rtl::Variant(m)}, {rtl::Variant(m)});
            Expect(WalkForward(*table, sum) == kReadingsPerSeries, "series missed rows");
        }
        // The range is lifted after all 100 series, so each iteration ends with the table
        // unranged.
        table->CancelRange();
        benchmark::DoNotOptimize(sum);
    }
}

void SeriesRange_SQLite(benchmark::State& state) {
    BuildFiles();
    Statement select(
        "SELECT LaufendeNr, Haerte FROM WerteStat WHERE MainID = ? ORDER BY MainID, LaufendeNr");
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        for (int m = 0; m < kSeries; ++m) {
            // Rebinding after ReadAll's reset reuses the prepared statement for each series.
            sqlite3_bind_int(select.get(), 1, m);
            Expect(select.ReadAll(sum) == kReadingsPerSeries, "series missed rows");
        }
        benchmark::DoNotOptimize(sum);
    }
}

void RangeFilter_Ours(benchmark::State& state) {
    BuildFiles();
    auto table = OpenSeriesTable();
    // The bounds come from kFilterLow and kFilterHigh. The MainID >= 0 term holds for every row,
    // so only the LaufendeNr bounds drop rows.
    table->SetFilterText("(LaufendeNr >= " + std::to_string(kFilterLow) + ") and (LaufendeNr <= " +
                         std::to_string(kFilterHigh) + ") and MainID >= 0");
    table->SetFiltered(true);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        for (int m = 0; m < kSeries; ++m) {
            table->SetRange({rtl::Variant(m)}, {rtl::Variant(m)});
            // Within series m the range gives 1 000 rows and the filter keeps LaufendeNr 3..7, so
            // five rows per series.
            Expect(WalkForward(*table, sum) == kFilterHigh - kFilterLow + 1,
                   "filter found other rows");
        }
        table->CancelRange();
        benchmark::DoNotOptimize(sum);
    }
    // Filtering is switched off again once the timed loop ends.
    table->SetFiltered(false);
}

void RangeFilter_SQLite(benchmark::State& state) {
    BuildFiles();
    Statement select(
        "SELECT LaufendeNr, Haerte FROM WerteStat WHERE MainID = ? AND LaufendeNr >= 3 AND "
        "LaufendeNr <= 7 AND MainID >= 0 ORDER BY MainID, LaufendeNr");
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        for (int m = 0; m < kSeries; ++m) {
            sqlite3_bind_int(select.get(), 1, m);
            Expect(select.ReadAll(sum) == kFilterHigh - kFilterLow + 1, "filter found other rows");
        }
        benchmark::DoNotOptimize(sum);
    }
}

void IndexOrder_Ours(benchmark::State& state) {
    BuildFiles();
    auto table = OpenSeriesTable();
    db::TField* nr = table->FieldByName("LaufendeNr");
    db::TField* haerte = table->FieldByName("Haerte");
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        // No range is set, so WalkForward covers all 100 000 rows. Then Last/Prior reads them
        // again backward, for 200 000 in total.
        std::int64_t rows = WalkForward(*table, sum);
        for (table->Last(); !table->Bof(); table->Prior()) {
            sum += nr->AsInteger() + haerte->AsFloat();
            ++rows;
        }
        Expect(rows == 2 * kRows, "index order missed rows");
        benchmark::DoNotOptimize(sum);
    }
}

void IndexOrder_SQLite(benchmark::State& state) {
    BuildFiles();
    Statement forward("SELECT LaufendeNr, Haerte FROM WerteStat ORDER BY MainID, LaufendeNr");
    Statement backward(
        "SELECT LaufendeNr, Haerte FROM WerteStat ORDER BY MainID DESC, LaufendeNr DESC");
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        const std::int64_t rows = forward.ReadAll(sum) + backward.ReadAll(sum);
        Expect(rows == 2 * kRows, "index order missed rows");
        benchmark::DoNotOptimize(sum);
    }
}

// The operation names, the same strings registered below, passed to RunAndPrintRatios.
const char* const kOperations[] = {"SeriesRange", "RangeFilter", "IndexOrder"};

void Register() {
    const auto pair = bench_support::RegisterOursAndPeer;
    pair("SeriesRange", SeriesRange_Ours, SeriesRange_SQLite, 3);
    pair("RangeFilter", RangeFilter_Ours, RangeFilter_SQLite, 3);
    pair("IndexOrder", IndexOrder_Ours, IndexOrder_SQLite, 2);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    // If the run fails, main returns 1 before any of the teardown below.
    if (!bench_support::RunAndPrintRatios(argc, argv, kOperations)) return 1;
    // The database is closed and released before the engine shuts down.
    if (ours_database) ours_database->Close();
    ours_database.reset();
    peers.CloseAll();
    zeb::ShutdownEngine();
    // Removed last, after both stores have closed their files.
    std::filesystem::remove_all(Folder());
    return 0;
}
