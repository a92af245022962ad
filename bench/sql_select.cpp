// SELECT statements through the query component (TZEBQuery over a
// TZEBDatabase on a disk file) beside SQLite (Debian's library, prepared
// statements, a file database), one run, on the same rows and indexes:
//   Samples(ID primary key, Name, Material)         1 000 samples, 10 materials
//   Readings(Nr primary key, SampleID indexed, Force, Temperature)  100 000 rows
//   - Point: SELECT of one reading by its key, 200 times with a parameter;
//   - Range: the readings of a key range of 1 000 ORDER BY Force DESC, 10 ranges;
//   - Join: the samples of one material with their readings (10 000 rows);
//   - GroupBy: per sample COUNT, AVG, MIN and MAX of Force over every reading;
//   - InSelect: x IN (SELECT ...) with 16 000 rows on either side;
//   - MaxOfKey: MAX of the readings' key and MIN of their indexed sample,
//     100 times each (both sides answer them from an index's end).
// Growth cases, each at several sizes (the size is part of the name), so that
// the way the time grows with the size shows beside SQLite's:
//   Four(ID primary key)                           4 rows
//   Tens(ID primary key, SampleID indexed)         10 per sample, 10 000 rows
//   - NestedIn<d>: x IN (SELECT ... x IN (SELECT ...)) nested d deep;
//   - NestedScalar<d>: a select-list sub-select nested d deep;
//   - JoinChain<n>: n inner joins of the 4-row table with itself;
//   - JoinWhere<n>: the same as a list of tables joined by the WHERE clause;
//   - JoinRows<n>: a join producing n rows (readings with their sample's 10);
//   - JoinCount<n>: COUNT(*) over the same join;
//   - MemJoinRows<n>, MemJoinCount<n>: both on copies of Readings and Tens
//     held in memory (our MEMORY database, SQLite's ":memory:");
//   - UnionAll<n>: UNION ALL of copies of the readings, n rows.
// A growth case's statement runs twice on each side before its timed runs.
// A sample of a case that runs in microseconds times many runs one after
// the other (the figure is a run's share): a single run of a few
// microseconds, timed alone, measures the clock and the caches' state after
// the set-up more than the statement.
// Each side reads every row of every result. Prints the median times side by
// side and the ratios ours / SQLite.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/median_reporter.h"
#include "bench/support/peer_support.h"
#include "bench/support/resource_use.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"

namespace {

using bench_support::Check;
using bench_support::Exec;

constexpr int kSamples = 1000;
constexpr int kMaterials = 10;
constexpr int kReadings = 100000;
constexpr int kPoints = 200;
constexpr int kRanges = 10;
constexpr int kRangeRows = 1000;

std::string Folder() {
    static const std::string folder = bench_support::ScratchFolder("bench_sql_select");
    return folder;
}

// Reading n belongs to a sample that the key order scatters.
int SampleOf(int nr) {
    return static_cast<int>((static_cast<std::int64_t>(nr) * 7919) % kSamples);
}
double ForceOf(int nr) {
    return (nr * 37 % 1000) * 0.5 + 1;
}
std::string NameOf(int id) {
    char text[16];
    std::snprintf(text, sizeof text, "Probe%04d", id);
    return text;
}

// ---- Ours ------------------------------------------------------------------------------------

std::string OursPath() {
    return Folder() + "/select.zeb";
}

std::unique_ptr<zeb::TZEBDatabase> ours_database;

std::unique_ptr<zeb::TZEBTable> MakeTable(const std::string& name,
                                          const std::string& database = "Select") {
    auto table = std::make_unique<zeb::TZEBTable>();
    table->SetDatabaseName(database);
    table->SetTableName(name);
    return table;
}

// Readings and Tens into a database of ours; transactions (nullptr for the
// MEMORY database, which has none) batches the rows.
void FillReadingsAndTens(const std::string& database, zeb::TZEBDatabase* transactions) {
    const auto begin = [transactions] {
        if (transactions != nullptr) transactions->StartTransaction();
    };
    const auto commit = [transactions] {
        if (transactions != nullptr) transactions->Commit(true);
    };
    auto readings = MakeTable("Readings", database);
    readings->FieldDefs().Add("Nr", db::TFieldType::ftInteger, 0, true);
    readings->FieldDefs().Add("SampleID", db::TFieldType::ftInteger);
    readings->FieldDefs().Add("Force", db::TFieldType::ftFloat);
    readings->FieldDefs().Add("Temperature", db::TFieldType::ftFloat);
    readings->IndexDefs().Add("PK", "Nr", db::Option(db::TIndexOption::ixPrimary));
    readings->IndexDefs().Add("ISample", "SampleID");
    readings->CreateTable();
    readings->Open();
    db::TField* nr = readings->FieldByName("Nr");
    db::TField* sample = readings->FieldByName("SampleID");
    db::TField* force = readings->FieldByName("Force");
    db::TField* temperature = readings->FieldByName("Temperature");
    constexpr int kBatch = 10000;
    for (int n = 0; n < kReadings; n += kBatch) {
        begin();
        for (int i = n; i < n + kBatch; ++i) {
            readings->Append();
            nr->SetAsInteger(i);
            sample->SetAsInteger(SampleOf(i));
            force->SetAsFloat(ForceOf(i));
            temperature->SetAsFloat(20 + i % 7);
            readings->Post();
        }
        commit();
    }
    readings->Close();

    auto tens = MakeTable("Tens", database);
    tens->FieldDefs().Add("ID", db::TFieldType::ftInteger, 0, true);
    tens->FieldDefs().Add("SampleID", db::TFieldType::ftInteger);
    tens->IndexDefs().Add("PK", "ID", db::Option(db::TIndexOption::ixPrimary));
    tens->IndexDefs().Add("ISample", "SampleID");
    tens->CreateTable();
    tens->Open();
    begin();
    for (int id = 0; id < kSamples * 10; ++id) {
        tens->Append();
        tens->FieldByName("ID")->SetAsInteger(id);
        tens->FieldByName("SampleID")->SetAsInteger(id % kSamples);
        tens->Post();
    }
    commit();
    tens->Close();
}

void BuildOurs() {
    std::filesystem::remove(OursPath());
    ours_database = std::make_unique<zeb::TZEBDatabase>();
    ours_database->SetName("Select");
    ours_database->SetDatabaseName("Select");
    ours_database->SetDatabaseFileName(OursPath());
    ours_database->CreateDatabase();
    ours_database->Open();

    auto samples = MakeTable("Samples");
    samples->FieldDefs().Add("ID", db::TFieldType::ftInteger, 0, true);
    samples->FieldDefs().Add("Name", db::TFieldType::ftString, 20);
    samples->FieldDefs().Add("Material", db::TFieldType::ftInteger);
    samples->IndexDefs().Add("PK", "ID", db::Option(db::TIndexOption::ixPrimary));
    samples->CreateTable();
    samples->Open();
    ours_database->StartTransaction();
    for (int id = 0; id < kSamples; ++id) {
        samples->Append();
        samples->FieldByName("ID")->SetAsInteger(id);
        samples->FieldByName("Name")->SetAsString(NameOf(id));
        samples->FieldByName("Material")->SetAsInteger(id % kMaterials);
        samples->Post();
    }
    ours_database->Commit(true);
    samples->Close();

    auto four = MakeTable("Four");
    four->FieldDefs().Add("ID", db::TFieldType::ftInteger, 0, true);
    four->IndexDefs().Add("PK", "ID", db::Option(db::TIndexOption::ixPrimary));
    four->CreateTable();
    four->Open();
    for (int id = 0; id < 4; ++id) {
        four->Append();
        four->FieldByName("ID")->SetAsInteger(id);
        four->Post();
    }
    four->Close();

    FillReadingsAndTens("Select", ours_database.get());
}

// A query over our database with its text set once.
std::unique_ptr<zeb::TZEBQuery> OursQuery(const std::string& text,
                                          const std::string& database = "Select") {
    auto query = std::make_unique<zeb::TZEBQuery>();
    query->SetDatabaseName(database);
    query->SQL().SetText(text);
    return query;
}

// Opens the query, reads every field of every row, closes it; the row count.
std::int64_t ReadAll(zeb::TZEBQuery& query, double& sum) {
    query.Open();
    std::int64_t rows = 0;
    const int fields = query.FieldCount();
    for (query.First(); !query.Eof(); query.Next()) {
        for (int i = 0; i < fields; ++i) {
            db::TField* field = query.Fields()[i];
            if (field->DataType() == db::TFieldType::ftString) {
                sum += static_cast<double>(field->AsString().size());
            } else if (!field->IsNull()) {
                sum += field->AsFloat();
            }
        }
        ++rows;
    }
    query.Close();
    return rows;
}

// ---- SQLite ----------------------------------------------------------------------------------

// One connection per locking mode, each on a copy of its own.
bench_support::PeerConnections peers;

sqlite3* PeerDb() {
    sqlite3*& db = peers.Current();
    if (db == nullptr)
        db = bench_support::OpenPeerFile(Folder() + "/" + bench_support::PeerFile("select"));
    return db;
}

// The peer's copy of Readings and Tens in memory, one per locking mode
// (the mode changes nothing there; both columns are printed alike).
bench_support::PeerConnections memory_peers;

sqlite3* PeerMemoryDb() {
    sqlite3*& db = memory_peers.Current();
    if (db != nullptr) return db;
    db = bench_support::OpenPeerFile(":memory:");
    Exec(db, "ATTACH DATABASE '" + Folder() + "/built.sqlite' AS built");
    Exec(db,
         "CREATE TABLE Readings(Nr INTEGER PRIMARY KEY NOT NULL, SampleID INTEGER, Force REAL, "
         "Temperature REAL)");
    Exec(db, "INSERT INTO Readings SELECT * FROM built.Readings");
    Exec(db, "CREATE INDEX ISample ON Readings(SampleID)");
    Exec(db, "CREATE TABLE Tens(ID INTEGER PRIMARY KEY NOT NULL, SampleID INTEGER)");
    Exec(db, "INSERT INTO Tens SELECT * FROM built.Tens");
    Exec(db, "CREATE INDEX ITensSample ON Tens(SampleID)");
    Exec(db, "DETACH DATABASE built");
    return db;
}

void BuildPeer() {
    const std::string path = Folder() + "/built.sqlite";
    std::filesystem::remove(path);
    sqlite3* peer = nullptr;
    Check(sqlite3_open(path.c_str(), &peer), peer);
    Exec(peer, "PRAGMA journal_mode=DELETE");
    Exec(peer,
         "CREATE TABLE Samples(ID INTEGER PRIMARY KEY NOT NULL, Name VARCHAR(20), "
         "Material INTEGER)");
    Exec(peer,
         "CREATE TABLE Readings(Nr INTEGER PRIMARY KEY NOT NULL, SampleID INTEGER, Force REAL, "
         "Temperature REAL)");
    Exec(peer, "CREATE INDEX ISample ON Readings(SampleID)");
    Exec(peer, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(peer, "INSERT INTO Samples VALUES(?,?,?)", -1, &insert, nullptr),
          peer);
    for (int id = 0; id < kSamples; ++id) {
        const std::string name = NameOf(id);
        sqlite3_bind_int(insert, 1, id);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, id % kMaterials);
        Check(sqlite3_step(insert), peer);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_prepare_v2(peer, "INSERT INTO Readings VALUES(?,?,?,?)", -1, &insert, nullptr),
          peer);
    for (int i = 0; i < kReadings; ++i) {
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_int(insert, 2, SampleOf(i));
        sqlite3_bind_double(insert, 3, ForceOf(i));
        sqlite3_bind_double(insert, 4, 20 + i % 7);
        Check(sqlite3_step(insert), peer);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(peer, "CREATE TABLE Four(ID INTEGER PRIMARY KEY NOT NULL)");
    Exec(peer, "INSERT INTO Four VALUES(0),(1),(2),(3)");
    Exec(peer, "CREATE TABLE Tens(ID INTEGER PRIMARY KEY NOT NULL, SampleID INTEGER)");
    Exec(peer, "CREATE INDEX ITensSample ON Tens(SampleID)");
    for (int id = 0; id < kSamples * 10; ++id)
        Exec(peer, "INSERT INTO Tens VALUES(" + std::to_string(id) + "," +
                       std::to_string(id % kSamples) + ")");
    Exec(peer, "COMMIT");
    sqlite3_close(peer);
    for (const char* copy : {"/select.sqlite", "/select_excl.sqlite"})
        std::filesystem::copy_file(path, Folder() + copy,
                                   std::filesystem::copy_options::overwrite_existing);
}

// A prepared statement, finalized when it goes.
class Statement {
  public:
    explicit Statement(const char* sql, sqlite3* db = PeerDb()) {
        Check(sqlite3_prepare_v2(db, sql, -1, &s_, nullptr), db);
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return s_; }

    // Steps through every row reading every column; resets; the row count.
    std::int64_t ReadAll(double& sum) {
        std::int64_t rows = 0;
        const int columns = sqlite3_column_count(s_);
        while (sqlite3_step(s_) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i) {
                if (sqlite3_column_type(s_, i) == SQLITE_TEXT) {
                    sum += sqlite3_column_bytes(s_, i);
                } else {
                    sum += sqlite3_column_double(s_, i);
                }
            }
            ++rows;
        }
        sqlite3_reset(s_);
        return rows;
    }

  private:
    sqlite3_stmt* s_ = nullptr;
};

void BuildFiles() {
    static const bool built = [] {
        zeb::StartupEngine();
        BuildOurs();
        BuildPeer();
        return true;
    }();
    (void)built;
}

// Our copy of Readings and Tens in the MEMORY database, made when a case
// first asks for it.
void BuildMemory() {
    static const bool built = [] {
        BuildFiles();
        FillReadingsAndTens("MEMORY", nullptr);
        return true;
    }();
    (void)built;
}

void Expect(bool holds, const char* what) {
    if (!holds) throw std::runtime_error(what);
}

// ---- Statements ------------------------------------------------------------------------------

constexpr const char* kPoint = "SELECT Nr, SampleID, Force FROM Readings WHERE Nr = :n";
constexpr const char* kPointPeer = "SELECT Nr, SampleID, Force FROM Readings WHERE Nr = ?";
constexpr const char* kRange =
    "SELECT Nr, Force FROM Readings WHERE Nr >= :lo AND Nr < :hi ORDER BY Force DESC";
constexpr const char* kRangePeer =
    "SELECT Nr, Force FROM Readings WHERE Nr >= ? AND Nr < ? ORDER BY Force DESC";
constexpr const char* kJoin =
    "SELECT s.Name, r.Nr, r.Force FROM Samples s JOIN Readings r ON s.ID = r.SampleID "
    "WHERE s.Material = :m";
constexpr const char* kJoinPeer =
    "SELECT s.Name, r.Nr, r.Force FROM Samples s JOIN Readings r ON s.ID = r.SampleID "
    "WHERE s.Material = ?";
// The readings of a block of 16 000 whose numbers a computed column of
// another 16 000 holds (8 000 rows): the sub-select's result has no index of
// its own.
constexpr const char* kInSelect =
    "SELECT Nr, Force FROM Readings WHERE Nr < 16000 AND Nr IN "
    "(SELECT Nr + 8000 FROM Readings WHERE Nr < 16000)";
constexpr int kInSelectRows = 8000;
constexpr const char* kGroupBy =
    "SELECT SampleID, COUNT(*), AVG(Force), MIN(Force), MAX(Force) FROM Readings "
    "GROUP BY SampleID";

constexpr const char* kMaxOfKey = "SELECT MAX(Nr) FROM Readings";
constexpr const char* kMinOfIndexed = "SELECT MIN(SampleID) FROM Readings";
constexpr int kExtremeRuns = 100;

int Point(int i) {
    return static_cast<int>((static_cast<std::int64_t>(i) * 104729) % kReadings);
}

void Point_Ours(benchmark::State& state) {
    BuildFiles();
    auto query = OursQuery(kPoint);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kPoints; ++i) {
            query->Params().ParamByName("n").SetAsInteger(Point(i));
            Expect(ReadAll(*query, sum) == 1, "point select found no row");
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Point_SQLite(benchmark::State& state) {
    BuildFiles();
    Statement select(kPointPeer);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kPoints; ++i) {
            sqlite3_bind_int(select.get(), 1, Point(i));
            Expect(select.ReadAll(sum) == 1, "point select found no row");
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Range_Ours(benchmark::State& state) {
    BuildFiles();
    auto query = OursQuery(kRange);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kRanges; ++i) {
            const int low = i * (kReadings / kRanges);
            query->Params().ParamByName("lo").SetAsInteger(low);
            query->Params().ParamByName("hi").SetAsInteger(low + kRangeRows);
            Expect(ReadAll(*query, sum) == kRangeRows, "range select missed rows");
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Range_SQLite(benchmark::State& state) {
    BuildFiles();
    Statement select(kRangePeer);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kRanges; ++i) {
            const int low = i * (kReadings / kRanges);
            sqlite3_bind_int(select.get(), 1, low);
            sqlite3_bind_int(select.get(), 2, low + kRangeRows);
            Expect(select.ReadAll(sum) == kRangeRows, "range select missed rows");
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Join_Ours(benchmark::State& state) {
    BuildFiles();
    auto query = OursQuery(kJoin);
    int material = 0;
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        material = (material + 3) % kMaterials;
        query->Params().ParamByName("m").SetAsInteger(material);
        double sum = 0;
        Expect(ReadAll(*query, sum) == kReadings / kMaterials, "join missed rows");
        benchmark::DoNotOptimize(sum);
    }
}

void Join_SQLite(benchmark::State& state) {
    BuildFiles();
    Statement select(kJoinPeer);
    int material = 0;
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        material = (material + 3) % kMaterials;
        sqlite3_bind_int(select.get(), 1, material);
        double sum = 0;
        Expect(select.ReadAll(sum) == kReadings / kMaterials, "join missed rows");
        benchmark::DoNotOptimize(sum);
    }
}

void InSelect_Ours(benchmark::State& state) {
    BuildFiles();
    auto query = OursQuery(kInSelect);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        Expect(ReadAll(*query, sum) == kInSelectRows, "IN select found other rows");
        benchmark::DoNotOptimize(sum);
    }
}

void InSelect_SQLite(benchmark::State& state) {
    BuildFiles();
    Statement select(kInSelect);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        Expect(select.ReadAll(sum) == kInSelectRows, "IN select found other rows");
        benchmark::DoNotOptimize(sum);
    }
}

void GroupBy_Ours(benchmark::State& state) {
    BuildFiles();
    auto query = OursQuery(kGroupBy);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        Expect(ReadAll(*query, sum) == kSamples, "group by missed groups");
        benchmark::DoNotOptimize(sum);
    }
}

void GroupBy_SQLite(benchmark::State& state) {
    BuildFiles();
    Statement select(kGroupBy);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        Expect(select.ReadAll(sum) == kSamples, "group by missed groups");
        benchmark::DoNotOptimize(sum);
    }
}

void MaxOfKey_Ours(benchmark::State& state) {
    BuildFiles();
    auto largest = OursQuery(kMaxOfKey);
    auto smallest = OursQuery(kMinOfIndexed);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kExtremeRuns; ++i) {
            Expect(ReadAll(*largest, sum) == 1, "MAX gave no row");
            Expect(ReadAll(*smallest, sum) == 1, "MIN gave no row");
        }
        Expect(sum == kExtremeRuns * (kReadings - 1.0), "MAX or MIN gave another value");
        benchmark::DoNotOptimize(sum);
    }
}

void MaxOfKey_SQLite(benchmark::State& state) {
    BuildFiles();
    Statement largest(kMaxOfKey);
    Statement smallest(kMinOfIndexed);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kExtremeRuns; ++i) {
            Expect(largest.ReadAll(sum) == 1, "MAX gave no row");
            Expect(smallest.ReadAll(sum) == 1, "MIN gave no row");
        }
        Expect(sum == kExtremeRuns * (kReadings - 1.0), "MAX or MIN gave another value");
        benchmark::DoNotOptimize(sum);
    }
}

// ---- Growth ---------------------------------------------------------------------------------

// The 100 readings below 100 through d sub-selects, each IN the next.
std::string NestedIn(int depth) {
    std::string text = "SELECT Nr FROM Readings WHERE Nr < 100";
    for (int i = 0; i < depth; ++i)
        text = "SELECT Nr FROM Readings WHERE Nr < 100 AND Nr IN (" + text + ")";
    return text;
}

// One value through d scalar sub-selects of the select list, for 10 samples.
std::string NestedScalar(int depth) {
    std::string text = "SELECT MAX(ID) FROM Four";
    for (int i = 0; i < depth; ++i) text = "SELECT (" + text + ") FROM Four WHERE ID = 1";
    return "SELECT ID, (" + text + ") FROM Samples WHERE ID < 10";
}

std::string JoinChain(int joins) {
    std::string text = "SELECT t0.ID FROM Four t0";
    for (int i = 1; i <= joins; ++i) {
        const std::string alias = "t" + std::to_string(i);
        text += " JOIN Four " + alias + " ON " + alias + ".ID = t" + std::to_string(i - 1) + ".ID";
    }
    return text;
}

// The same chain written as a list of tables with the join conditions in
// the WHERE clause.
std::string JoinChainWhere(int joins) {
    std::string tables = "Four t0";
    std::string conditions;
    for (int i = 1; i <= joins; ++i) {
        const std::string alias = "t" + std::to_string(i);
        tables += ", Four " + alias;
        conditions +=
            std::string(i == 1 ? "" : " AND ") + alias + ".ID = t" + std::to_string(i - 1) + ".ID";
    }
    return "SELECT t0.ID FROM " + tables + " WHERE " + conditions;
}

// Every reading below n / 10 with the 10 rows of its sample: n rows.
std::string JoinRows(int rows) {
    return "SELECT r.Nr, t.ID FROM Readings r JOIN Tens t ON t.SampleID = r.SampleID "
           "WHERE r.Nr < " +
           std::to_string(rows / 10);
}

// The same join's rows counted: one row.
std::string JoinCount(int rows) {
    return "SELECT COUNT(*) FROM Readings r JOIN Tens t ON t.SampleID = r.SampleID "
           "WHERE r.Nr < " +
           std::to_string(rows / 10);
}

// n / 100 000 copies of the readings, one below the other.
std::string UnionAll(int rows) {
    std::string text;
    for (int i = 0; i < rows / kReadings; ++i)
        text += std::string(i == 0 ? "" : " UNION ALL ") + "SELECT Nr, Force FROM Readings";
    return text;
}

struct GrowthCase {
    std::string name;
    std::string sql;
    std::int64_t rows;
    int runs_per_sample = 1;
    // The one value of a counting case's row; -1 when the rows are read.
    std::int64_t count = -1;
    // On the tables held in memory.
    bool memory = false;
};

std::vector<GrowthCase>& GrowthCases() {
    static std::vector<GrowthCase> cases = [] {
        std::vector<GrowthCase> list;
        for (int depth : {3, 6, 9, 12})
            list.push_back({"NestedIn" + std::to_string(depth), NestedIn(depth), 100, 20});
        for (int depth : {3, 6, 9, 12})
            list.push_back({"NestedScalar" + std::to_string(depth), NestedScalar(depth), 10, 200});
        for (int joins : {10, 20, 30, 60, 80})
            list.push_back({"JoinChain" + std::to_string(joins), JoinChain(joins), 4, 200});
        for (int joins : {10, 20, 30, 60})
            list.push_back({"JoinWhere" + std::to_string(joins), JoinChainWhere(joins), 4, 200});
        for (int rows : {100000, 300000, 1000000})
            list.push_back({"JoinRows" + std::to_string(rows / 1000) + "k", JoinRows(rows), rows});
        for (int rows : {100000, 1000000})
            list.push_back(
                {"JoinCount" + std::to_string(rows / 1000) + "k", JoinCount(rows), 1, 1, rows});
        for (int rows : {100000, 1000000}) {
            list.push_back({"MemJoinRows" + std::to_string(rows / 1000) + "k", JoinRows(rows), rows,
                            1, -1, true});
            list.push_back({"MemJoinCount" + std::to_string(rows / 1000) + "k", JoinCount(rows), 1,
                            1, rows, true});
        }
        for (int rows : {200000, 500000, 1000000})
            list.push_back({"UnionAll" + std::to_string(rows / 1000) + "k", UnionAll(rows), rows});
        return list;
    }();
    return cases;
}

// Runs before the timing on both sides. SQLite's statement is prepared
// outside the timing; ours parses, plans and opens in its first run and
// keeps its sub-selects' statements from its second run on, so the runs
// timed are what a kept statement costs, beside SQLite's runs. Both are
// functions of their own for an instruction profile of those runs:
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='*PrepareOurs*' (or '*PreparePeer*')
//     bench_sql_select --benchmark_filter='^MemJoinCount1000k_Ours'
constexpr int kRunsBeforeTiming = 2;

// The case's rows were read (and a counting case counted what it should).
void ExpectGrowthResult(const GrowthCase& growth, std::int64_t rows, double sum) {
    Expect(rows == growth.rows, "growth case found other rows");
    if (growth.count >= 0)
        Expect(sum == static_cast<double>(growth.count), "growth case counted other rows");
}

[[gnu::noinline]] void PrepareOurs(zeb::TZEBQuery& query, const GrowthCase& growth) {
    for (int run = 0; run < kRunsBeforeTiming; ++run) {
        double sum = 0;
        const std::int64_t rows = ReadAll(query, sum);
        ExpectGrowthResult(growth, rows, sum);
        benchmark::DoNotOptimize(sum);
    }
}

[[gnu::noinline]] void PreparePeer(Statement& select, const GrowthCase& growth) {
    for (int run = 0; run < kRunsBeforeTiming; ++run) {
        double sum = 0;
        const std::int64_t rows = select.ReadAll(sum);
        ExpectGrowthResult(growth, rows, sum);
    }
}

void Growth_Ours(benchmark::State& state, const GrowthCase& growth) {
    BuildFiles();
    if (growth.memory) BuildMemory();
    auto query = OursQuery(growth.sql, growth.memory ? "MEMORY" : "Select");
    PrepareOurs(*query, growth);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        const std::int64_t rows = ReadAll(*query, sum);
        ExpectGrowthResult(growth, rows, sum);
        benchmark::DoNotOptimize(sum);
    }
}

void Growth_SQLite(benchmark::State& state, const GrowthCase& growth) {
    BuildFiles();
    std::unique_ptr<Statement> prepared;
    try {
        prepared = std::make_unique<Statement>(growth.sql.c_str(),
                                               growth.memory ? PeerMemoryDb() : PeerDb());
    } catch (const std::runtime_error& error) {
        // SQLite's parser stack ends before 12 nested sub-selects.
        state.SkipWithError(error.what());
        const bench_support::CountResources resources(state);
        for (auto _ : state) {
        }
        return;
    }
    Statement& select = *prepared;
    PreparePeer(select, growth);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        double sum = 0;
        const std::int64_t rows = select.ReadAll(sum);
        ExpectGrowthResult(growth, rows, sum);
        benchmark::DoNotOptimize(sum);
    }
}

std::vector<std::string> Operations() {
    std::vector<std::string> names = {"Point", "Range", "Join", "GroupBy", "InSelect", "MaxOfKey"};
    for (const GrowthCase& growth : GrowthCases()) names.push_back(growth.name);
    return names;
}

void Register() {
    const auto pair = bench_support::RegisterOursAndPeer;
    pair("Point", Point_Ours, Point_SQLite, 5);
    pair("Range", Range_Ours, Range_SQLite, 5);
    pair("Join", Join_Ours, Join_SQLite, 3);
    pair("GroupBy", GroupBy_Ours, GroupBy_SQLite, 3);
    pair("InSelect", InSelect_Ours, InSelect_SQLite, 1);
    pair("MaxOfKey", MaxOfKey_Ours, MaxOfKey_SQLite, 5);
    for (const GrowthCase& growth : GrowthCases()) {
        pair(
            growth.name, [&growth](benchmark::State& state) { Growth_Ours(state, growth); },
            [&growth](benchmark::State& state) { Growth_SQLite(state, growth); },
            growth.runs_per_sample);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    if (!bench_support::RunAndPrintRatios(argc, argv, Operations())) return 1;
    if (ours_database) ours_database->Close();
    ours_database.reset();
    peers.CloseAll();
    memory_peers.CloseAll();
    zeb::ShutdownEngine();
    std::filesystem::remove_all(Folder());
    return 0;
}
