// The station's join of readings with their series beside SQLite (Debian's
// library, a file database, default and exclusive locking), one run, on the
// same rows and indexes:
//   Readings(Nummer autoinc primary key, MainID float, LnrStatMat float,
//            LaufendeNr int16, Haerte float, Datum, Zeit, OperatorCode int16,
//            Bemerk string 100), index (MainID, LnrStatMat, LaufendeNr):
//            1 000 000 rows, 1 000 per series, in the order a run records them;
//   Series(Lnr autoinc primary key, MainID float, MessungNr int16, Anzahl,
//          Min, Max, Mittelwert float, Datum, IDNummer string 30), index
//          (MainID, Lnr): 1 000 rows, 10 per sample.
//   SELECT r.Nummer, r.Haerte, s.Lnr, s.MainID FROM Readings r
//     JOIN Series s ON s.Lnr = r.LnrStatMat WHERE r.Nummer <= N
// for N = 100 000 and 1 000 000 (BENCH_STATION_JOIN_ROWS: counts separated by
// commas). Each side runs in a child process of its own, so that its peak
// memory (VmHWM) is its own, by turns (ours, SQLite, SQLite exclusive) for
// BENCH_STATION_JOIN_ROUNDS rounds (3); every child opens its database, then
//   - first: the statement made, opened and read to its end (ours: a new
//     TZEBQuery, prepared and opened; SQLite: prepared, stepped);
//   - kept: the same statement run again 5 times (the median counts).
// Every field of every row is read on both sides; the sums of both must agree.
// Prints the medians of the rounds side by side, the ratios ours / SQLite,
// the peak memory of each side and the CPU time, system time and minor page
// faults of the first and kept runs together.
//
// Instructions, one side and one size in this process (no child):
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='*StationJoinFirstRun*' (or '*StationJoinKeptRun*')
//     bench_station_join --only=ours:100000   (or sqlite:..., excl:...)
// The folder of the files is kept between runs when BENCH_STATION_JOIN_FOLDER
// names one (built once, when missing).

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/child_process.h"
#include "bench/support/peer_support.h"
#include "bench/support/resource_use.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"

namespace {

using bench_support::Check;
using bench_support::Exec;

// kReadingsPerSeries is 1 000 000 / 1 000 = 1 000; SeriesOf and the LaufendeNr values rely on this
// division being exact.
constexpr int kReadings = 1000000;
constexpr int kSeries = 1000;
constexpr int kReadingsPerSeries = kReadings / kSeries;
// Five is odd, so Median takes the middle (third-fastest) of the sorted kept times rather than
// averaging two.
constexpr int kKeptRuns = 5;

// Set only inside Folder's initializer, when BENCH_STATION_JOIN_FOLDER names a folder; main skips
// deleting the folder when it is true.
bool keep_folder = false;

// The folder is chosen once, on the first call: a named folder is created with its parents if
// missing and then reused; otherwise a scratch folder is taken from bench_support.
std::string Folder() {
    static const std::string folder = [] {
        if (const char* named = std::getenv("BENCH_STATION_JOIN_FOLDER")) {
            keep_folder = true;
            std::filesystem::create_directories(named);
            return std::string(named);
        }
        return bench_support::ScratchFolder("bench_station_join");
    }();
    return folder;
}

std::string OursPath() {
    return Folder() + "/station.zeb";
}
std::string PeerPath() {
    return Folder() + "/station.sqlite";
}

// Nummer counts from 1 and every reading's LnrStatMat names an existing Lnr, so the join yields
// exactly `rows` rows, which RunAll checks. For N = 100 000 it reads readings 1 to 100 000, which
// belong to series 1 to 100.
std::string Statement(int rows) {
    return "SELECT r.Nummer, r.Haerte, s.Lnr, s.MainID FROM Readings r JOIN Series s ON "
           "s.Lnr = r.LnrStatMat WHERE r.Nummer <= " +
           std::to_string(rows);
}

// Reading n (from 1): its series and values.
int SeriesOf(int n) {
    // SeriesOf(1) = 1, SeriesOf(1000) = 1, SeriesOf(1001) = 2, SeriesOf(1000000) = 1000.
    return 1 + (n - 1) / kReadingsPerSeries;
}
double HardnessOf(int n) {
    // Values run from 12.100 to 12.999 in a cycle of 900 that does not line up with the 1 000
    // readings of a series: HardnessOf(899) = 12.999, HardnessOf(900) = 12.1.
    return 12.1 + (n % 900) / 1000.0;
}
int MainIdOf(int series) {
    // Ten series per MainID: series 1 to 10 give 1, series 11 gives 2, series 1000 gives 100.
    return 1 + (series - 1) / 10;
}
constexpr int kReadingDay = 739000;  // the engine's day number of the readings' date

// ---- Building --------------------------------------------------------------------------------

std::unique_ptr<zeb::TZEBDatabase> OpenOurs() {
    auto database = std::make_unique<zeb::TZEBDatabase>();
    database->SetName("Station");
    database->SetDatabaseName("Station");
    database->SetDatabaseFileName(OursPath());
    database->SilentMode = true;
    return database;
}

// The table is bound to the database by the name "Station", so a database of that name must be
// open before CreateTable or Open.
std::unique_ptr<zeb::TZEBTable> MakeTable(const std::string& name) {
    auto table = std::make_unique<zeb::TZEBTable>();
    table->SetDatabaseName("Station");
    table->SetTableName(name);
    return table;
}

// Rebuilds the engine's file from nothing. Series gets no Min, Max or IDNummer, and Readings gets
// no Bemerk, so those fields stay null. Teardown closes the table before the database and shuts
// the engine down last.
void BuildOurs() {
    zeb::StartupEngine();
    std::filesystem::remove(OursPath());
    auto database = OpenOurs();
    database->CreateDatabase();
    database->Open();
    {
        auto series = MakeTable("Series");
        db::TFieldDefs& f = series->FieldDefs();
        f.Add("Lnr", db::TFieldType::ftAutoInc);
        f.Add("MainID", db::TFieldType::ftFloat);
        f.Add("MessungNr", db::TFieldType::ftSmallint);
        for (const char* name : {"Anzahl", "Min", "Max", "Mittelwert"})
            f.Add(name, db::TFieldType::ftFloat);
        f.Add("Datum", db::TFieldType::ftDate);
        f.Add("IDNummer", db::TFieldType::ftString, 30);
        series->IndexDefs().Add("idxPrimaryKey", "Lnr", db::Option(db::TIndexOption::ixPrimary));
        series->IndexDefs().Add("IMainID", "MainID;Lnr");
        series->CreateTable();
        series->Open();
        database->StartTransaction();
        // The file was just removed, so the autoinc Lnr of the n-th appended row is expected to be
        // n; the join matches these Lnr values against LnrStatMat 1 to 1000.
        for (int lnr = 1; lnr <= kSeries; ++lnr) {
            series->Append();
            series->FieldByName("MainID")->SetAsFloat(MainIdOf(lnr));
            // MessungNr cycles 1 to 10 within each MainID, matching MainIdOf's groups of ten.
            series->FieldByName("MessungNr")->SetAsInteger(1 + (lnr - 1) % 10);
            series->FieldByName("Anzahl")->SetAsFloat(kReadingsPerSeries);
            series->FieldByName("Mittelwert")->SetAsFloat(12.5);
            // Ours stores the date through SetAsDateTime with kReadingDay shifted by 693594, while
            // SQLite stores kReadingDay itself. Datum is not selected, so the two encodings never
            // enter the sums.
            series->FieldByName("Datum")->SetAsDateTime(kReadingDay - 693594);
            series->Post();
        }
        database->Commit(true);
        series->Close();
    }
    auto readings = MakeTable("Readings");
    db::TFieldDefs& f = readings->FieldDefs();
    f.Add("Nummer", db::TFieldType::ftAutoInc);
    f.Add("MainID", db::TFieldType::ftFloat);
    f.Add("LnrStatMat", db::TFieldType::ftFloat);
    f.Add("LaufendeNr", db::TFieldType::ftSmallint);
    f.Add("Haerte", db::TFieldType::ftFloat);
    f.Add("Datum", db::TFieldType::ftDate);
    f.Add("Zeit", db::TFieldType::ftTime);
    f.Add("OperatorCode", db::TFieldType::ftSmallint);
    f.Add("Bemerk", db::TFieldType::ftString, 100);
    readings->IndexDefs().Add("idxPrimaryKey", "Nummer", db::Option(db::TIndexOption::ixPrimary));
    readings->IndexDefs().Add("IMainIDLnrStatMat", "MainID;LnrStatMat;LaufendeNr");
    readings->CreateTable();
    readings->Open();
    // The field pointers are looked up once, outside the million-row loop, rather than by name for
    // every row.
    db::TField* main_id = readings->FieldByName("MainID");
    db::TField* series = readings->FieldByName("LnrStatMat");
    db::TField* number = readings->FieldByName("LaufendeNr");
    db::TField* hardness = readings->FieldByName("Haerte");
    db::TField* date = readings->FieldByName("Datum");
    db::TField* time = readings->FieldByName("Zeit");
    db::TField* tester = readings->FieldByName("OperatorCode");
    constexpr int kBatch = 10000;
    // kBatch divides kReadings, so the batches start at 1, 10 001, …, 990 001 and end exactly at
    // reading 1 000 000 after 100 commits.
    for (int n = 1; n <= kReadings; n += kBatch) {
        database->StartTransaction();
        for (int i = n; i < n + kBatch; ++i) {
            readings->Append();
            main_id->SetAsFloat(MainIdOf(SeriesOf(i)));
            series->SetAsFloat(SeriesOf(i));
            // LaufendeNr runs 1 to 1000 within each series, so reading 1001 gets 1 again.
            number->SetAsInteger(1 + (i - 1) % kReadingsPerSeries);
            hardness->SetAsFloat(HardnessOf(i));
            date->SetAsDateTime(kReadingDay - 693594);
            // The fraction of a day holds 36 000 000 + i milliseconds: 10:00 plus i ms, up to 37
            // 000 000 ms for the last reading. SQLite binds the millisecond count itself.
            time->SetAsDateTime((36000000 + i) / 86400000.0);
            tester->SetAsInteger(3);
            readings->Post();
        }
        database->Commit(true);
    }
    readings->Close();
    readings.reset();
    database->Close();
    database.reset();
    zeb::ShutdownEngine();
}

// A length of -1 makes SQLite read the text up to its terminating NUL, and the tail pointer is
// ignored, so only the first statement is compiled. The caller owns the statement and must
// finalize it.
sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), db);
    return statement;
}

void BuildPeer() {
    std::filesystem::remove(PeerPath());
    sqlite3* db = nullptr;
    Check(sqlite3_open(PeerPath().c_str(), &db), db);
    // The rollback journal is deleted at each commit, and the file stays a single database file.
    Exec(db, "PRAGMA journal_mode=DELETE");
    Exec(db,
         "CREATE TABLE Series (Lnr INTEGER PRIMARY KEY AUTOINCREMENT, MainID REAL, "
         "MessungNr INTEGER, Anzahl REAL, Min REAL, Max REAL, Mittelwert REAL, Datum INTEGER, "
         "IDNummer TEXT)");
    Exec(db, "CREATE INDEX IMainID ON Series (MainID, Lnr)");
    Exec(db,
         "CREATE TABLE Readings (Nummer INTEGER PRIMARY KEY AUTOINCREMENT, MainID REAL, "
         "LnrStatMat REAL, LaufendeNr INTEGER, Haerte REAL, Datum INTEGER, Zeit INTEGER, "
         "OperatorCode INTEGER, Bemerk TEXT)");
    Exec(db, "CREATE INDEX IMainIDLnrStatMat ON Readings (MainID, LnrStatMat, LaufendeNr)");
    // A single transaction covers all 1 001 000 inserts, whereas ours commits readings in 100
    // batches.
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = Prepare(
        db, "INSERT INTO Series (MainID, MessungNr, Anzahl, Mittelwert, Datum) VALUES (?,?,?,?,?)");
    for (int lnr = 1; lnr <= kSeries; ++lnr) {
        sqlite3_bind_double(insert, 1, MainIdOf(lnr));
        sqlite3_bind_int(insert, 2, 1 + (lnr - 1) % 10);
        sqlite3_bind_double(insert, 3, kReadingsPerSeries);
        sqlite3_bind_double(insert, 4, 12.5);
        sqlite3_bind_int(insert, 5, kReadingDay);
        Check(sqlite3_step(insert), db);
        // Reset lets the same compiled insert run again. Every parameter is rebound on each pass,
        // so values left over from the previous row never matter.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    insert = Prepare(db,
                     "INSERT INTO Readings (MainID, LnrStatMat, LaufendeNr, Haerte, Datum, Zeit, "
                     "OperatorCode) VALUES (?,?,?,?,?,?,?)");
    for (int i = 1; i <= kReadings; ++i) {
        sqlite3_bind_double(insert, 1, MainIdOf(SeriesOf(i)));
        sqlite3_bind_double(insert, 2, SeriesOf(i));
        sqlite3_bind_int(insert, 3, 1 + (i - 1) % kReadingsPerSeries);
        sqlite3_bind_double(insert, 4, HardnessOf(i));
        sqlite3_bind_int(insert, 5, kReadingDay);
        sqlite3_bind_int(insert, 6, 36000000 + i);
        sqlite3_bind_int(insert, 7, 3);
        Check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    // ANALYZE records table and index statistics, so the planner picks its join order from real
    // row counts.
    Exec(db, "ANALYZE");
    sqlite3_close(db);
}

// ---- Runs ------------------------------------------------------------------------------------

enum class Side { Ours, Peer, PeerExclusive };
// This order is both the run order within a round and the index into RunAll's arrays: 0 ours, 1
// SQLite default, 2 SQLite exclusive.
constexpr Side kSides[] = {Side::Ours, Side::Peer, Side::PeerExclusive};

// These names are matched by --only and printed in the table; "?" is reached only for a value
// outside the enum.
const char* SideName(Side side) {
    switch (side) {
        case Side::Ours:
            return "ours";
        case Side::Peer:
            return "sqlite";
        case Side::PeerExclusive:
            return "excl";
    }
    return "?";
}

// first_seconds, rows and sum come from the first run. kept_seconds is the median of the kept
// runs, and peak_kib is the process's peak memory after all of them.
struct Result {
    double first_seconds = 0;
    double kept_seconds = 0;
    long peak_kib = 0;
    // Of the first run and the kept runs together.
    bench_support::ResourceUse used;
    std::int64_t rows = 0;
    double sum = 0;
};

// steady_clock is monotonic, so clock adjustments during a run cannot distort the interval.
double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every field of every row; the row count.
std::int64_t ReadAll(zeb::TZEBQuery& query, double& sum) {
    // Open executes the query anew on each call, and Close at the end is what lets the next kept
    // run reopen the same prepared query. Null fields are skipped, and sqlite3_column_double reads
    // NULL as 0.0, so both sides add the same amount for a null.
    query.Open();
    std::int64_t rows = 0;
    const int fields = query.FieldCount();
    for (query.First(); !query.Eof(); query.Next()) {
        for (int i = 0; i < fields; ++i) {
            db::TField* field = query.Fields()[i];
            if (!field->IsNull()) sum += field->AsFloat();
        }
        ++rows;
    }
    query.Close();
    return rows;
}

std::int64_t ReadAll(sqlite3_stmt* statement, double& sum) {
    std::int64_t rows = 0;
    const int columns = sqlite3_column_count(statement);
    // Any step result other than SQLITE_ROW ends the loop. An error therefore shows only as a
    // short row count, which the callers' checks catch.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) sum += sqlite3_column_double(statement, i);
        ++rows;
    }
    // The reset rewinds the statement so the next kept run can step it from the start.
    sqlite3_reset(statement);
    return rows;
}

// Kept out of line so a frame of this name exists for callgrind's --toggle-collect pattern. The
// timed work includes building and preparing the query. The query is returned still prepared, and
// the kept runs reuse it.
[[gnu::noinline]] std::unique_ptr<zeb::TZEBQuery> StationJoinFirstRun(const std::string& sql,
                                                                      Result& result) {
    auto query = std::make_unique<zeb::TZEBQuery>();
    query->SetDatabaseName("Station");
    query->SQL().SetText(sql);
    query->Prepare();
    result.rows = ReadAll(*query, result.sum);
    return query;
}

// A separate out-of-line frame, so callgrind can collect the kept runs alone with
// '*StationJoinKeptRun*'.
[[gnu::noinline]] std::int64_t StationJoinKeptRun(zeb::TZEBQuery& query, double& sum) {
    return ReadAll(query, sum);
}

// Preparing counts as part of the first run here, as it does for ours. The caller must finalize
// the returned statement.
[[gnu::noinline]] sqlite3_stmt* StationJoinFirstRun(sqlite3* db, const std::string& sql,
                                                    Result& result) {
    sqlite3_stmt* statement = Prepare(db, sql);
    result.rows = ReadAll(statement, result.sum);
    return statement;
}

[[gnu::noinline]] std::int64_t StationJoinKeptRun(sqlite3_stmt* statement, double& sum) {
    return ReadAll(statement, sum);
}

// The vector is taken by value, so sorting leaves the caller's order alone. An even count averages
// the middle two: {3, 1, 4, 2} sorts to 1, 2, 3, 4 and gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Startup and opening the database happen before `before` and the clock are read, so open costs
// stay out of the times, CPU and page faults. Each kept run must reproduce the first run's row
// count and sum exactly; the rows are added in the same order, so the sums match bit for bit.
Result RunSide(Side side, int rows) {
    Result result;
    const std::string sql = Statement(rows);
    std::vector<double> kept;
    if (side == Side::Ours) {
        zeb::StartupEngine();
        auto database = OpenOurs();
        database->Open();
        const auto before = bench_support::ResourceUse::Now();
        auto start = std::chrono::steady_clock::now();
        auto query = StationJoinFirstRun(sql, result);
        result.first_seconds = Seconds(start);
        for (int run = 0; run < kKeptRuns; ++run) {
            double sum = 0;
            start = std::chrono::steady_clock::now();
            const std::int64_t count = StationJoinKeptRun(*query, sum);
            kept.push_back(Seconds(start));
            if (count != result.rows || sum != result.sum)
                throw std::runtime_error("a kept run found other rows");
        }
        result.used = bench_support::ResourceUse::Now() - before;
        query.reset();
        database->Close();
        database.reset();
        zeb::ShutdownEngine();
    } else {
        sqlite3* db = nullptr;
        Check(sqlite3_open(PeerPath().c_str(), &db), db);
        // In exclusive locking mode the lock taken by the first read is held until close, so the
        // kept runs do not acquire it again.
        if (side == Side::PeerExclusive) Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
        const auto before = bench_support::ResourceUse::Now();
        auto start = std::chrono::steady_clock::now();
        sqlite3_stmt* statement = StationJoinFirstRun(db, sql, result);
        result.first_seconds = Seconds(start);
        for (int run = 0; run < kKeptRuns; ++run) {
            double sum = 0;
            start = std::chrono::steady_clock::now();
            const std::int64_t count = StationJoinKeptRun(statement, sum);
            kept.push_back(Seconds(start));
            if (count != result.rows || sum != result.sum)
                throw std::runtime_error("a kept run found other rows");
        }
        result.used = bench_support::ResourceUse::Now() - before;
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    result.kept_seconds = Median(kept);
    // Read after teardown; as a high-water mark it still covers the peak reached during the runs.
    result.peak_kib = bench_support::PeakKiB();
    return result;
}

// The work in a child process of its own: the parent's memory is not its.
template <typename Work>
Result InChild(Work work) {
    return bench_support::RunInChild<Result>(work);
}

std::vector<int> RowCounts() {
    std::vector<int> counts;
    const char* text = std::getenv("BENCH_STATION_JOIN_ROWS");
    std::string list = text != nullptr ? text : "100000,1000000";
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const int count = std::atoi(list.substr(at, end - at).c_str());
        // atoi gives 0 for an empty or non-numeric entry, which is dropped, and counts above
        // kReadings are capped. "5000,,abc,2000000" yields {5000, 1000000}; an empty variable
        // yields no counts at all.
        if (count > 0) counts.push_back(std::min(count, kReadings));
        at = end + 1;
    }
    return counts;
}

void BuildFiles() {
    // If either file is missing, both are rebuilt, because each builder removes and recreates its
    // own file.
    if (std::filesystem::exists(OursPath()) && std::filesystem::exists(PeerPath())) return;
    std::printf("building %d readings and %d series on both sides...\n", kReadings, kSeries);
    // Ours is built in a child process that returns an empty Result; SQLite's file is built in
    // this process.
    InChild([] {
        BuildOurs();
        return Result{};
    });
    BuildPeer();
}

// "--only=<ours|sqlite|excl>:<rows>": one side and size in this process.
int RunOnly(const std::string& what) {
    const auto colon = what.find(':');
    const std::string name = what.substr(0, colon);
    // Without a colon the size defaults to 100 000. Unlike RowCounts, the size is not capped, and
    // a bad number becomes 0, which selects no rows.
    const int rows = colon == std::string::npos ? 100000 : std::atoi(what.c_str() + colon + 1);
    for (Side side : kSides) {
        if (name != SideName(side)) continue;
        BuildFiles();
        const Result r = RunSide(side, rows);
        std::printf("%s %d: rows %lld first %.3f ms kept %.3f ms peak %.1f MB\n", name.c_str(),
                    rows, static_cast<long long>(r.rows), r.first_seconds * 1e3,
                    r.kept_seconds * 1e3, r.peak_kib / 1024.0);
        return 0;
    }
    std::fprintf(stderr, "unknown side %s\n", name.c_str());
    return 1;
}

int RunAll() {
    BuildFiles();
    const char* rounds_text = std::getenv("BENCH_STATION_JOIN_ROUNDS");
    // The rounds default to 3 and are never fewer than 1, so Median never sees an empty vector.
    const int rounds = rounds_text != nullptr ? std::max(1, std::atoi(rounds_text)) : 3;
    std::printf("%-8s %-7s %5s %10s %10s %9s %10s %9s %9s %9s\n", "rows", "side", "round",
                "first ms", "kept ms", "peak MB", "rows out", "cpu ms", "sys ms", "faults");
    struct Medians {
        std::vector<double> first, kept, peak, cpu, sys, faults;
    };
    bool agree = true;
    for (int rows : RowCounts()) {
        Medians medians[3];
        double sums[3] = {};
        for (int round = 0; round < rounds; ++round) {
            for (int s = 0; s < 3; ++s) {
                const Side side = kSides[s];
                // Every side and round runs in a fresh child, so its peak memory and faults are
                // its own and it starts without the previous side's caches in the process.
                const Result r = InChild([side, rows] { return RunSide(side, rows); });
                // CPU is user plus system time, in milliseconds, over the first run and the kept
                // runs together.
                const double cpu = (r.used.user_seconds + r.used.system_seconds) * 1e3;
                std::printf("%-8d %-7s %5d %10.1f %10.1f %9.1f %10lld %9.1f %9.1f %9ld\n", rows,
                            SideName(side), round + 1, r.first_seconds * 1e3, r.kept_seconds * 1e3,
                            r.peak_kib / 1024.0, static_cast<long long>(r.rows), cpu,
                            r.used.system_seconds * 1e3, r.used.minor_faults);
                std::fflush(stdout);
                if (r.rows != rows) agree = false;
                // Overwritten each round, so the sums compared below come from the last round.
                sums[s] = r.sum;
                medians[s].first.push_back(r.first_seconds);
                medians[s].kept.push_back(r.kept_seconds);
                medians[s].peak.push_back(r.peak_kib / 1024.0);
                medians[s].cpu.push_back(cpu);
                medians[s].sys.push_back(r.used.system_seconds * 1e3);
                medians[s].faults.push_back(static_cast<double>(r.used.minor_faults));
            }
        }
        // Ours may differ from SQLite's default side by at most a millionth of SQLite's sum; the
        // two SQLite sides read the same file and must match exactly.
        if (std::fabs(sums[0] - sums[1]) > 1e-6 * std::fabs(sums[1]) || sums[1] != sums[2])
            agree = false;
        double first[3], kept[3], peak[3], cpu[3], sys[3], faults[3];
        for (int s = 0; s < 3; ++s) {
            first[s] = Median(medians[s].first) * 1e3;
            kept[s] = Median(medians[s].kept) * 1e3;
            peak[s] = Median(medians[s].peak);
            cpu[s] = Median(medians[s].cpu);
            sys[s] = Median(medians[s].sys);
            faults[s] = Median(medians[s].faults);
        }
        std::printf(
            "\nN = %d, medians of %d rounds (ratio: ours / SQLite exclusive; in brackets / "
            "SQLite default)\n",
            rows, rounds);
        std::printf("  %-6s %10s %10s %10s %8s %8s\n", "", "ours", "SQLite", "exclusive", "ratio",
                    "(def)");
        // Each ratio divides ours by a SQLite side, so a ratio below 1 means ours took less time.
        std::printf("  %-6s %10.1f %10.1f %10.1f %8.2f %8.2f   ms\n", "first", first[0], first[1],
                    first[2], first[0] / first[2], first[0] / first[1]);
        std::printf("  %-6s %10.1f %10.1f %10.1f %8.2f %8.2f   ms\n", "kept", kept[0], kept[1],
                    kept[2], kept[0] / kept[2], kept[0] / kept[1]);
        // Peak memory is shown as a difference in MB, not as a ratio.
        std::printf("  %-6s %10.1f %10.1f %10.1f %8.1f %8s   MB peak (ours - exclusive)\n", "peak",
                    peak[0], peak[1], peak[2], peak[0] - peak[2], "");
        // The first run and the kept runs together.
        std::printf("  %-6s %10.1f %10.1f %10.1f %8.2f %8.2f   ms CPU (user + system)\n", "cpu",
                    cpu[0], cpu[1], cpu[2], cpu[0] / cpu[2], cpu[0] / cpu[1]);
        // System time can be 0 ms, so a zero divisor prints a ratio of 0 instead of dividing.
        std::printf("  %-6s %10.1f %10.1f %10.1f %8.2f %8.2f   ms system\n", "sys", sys[0], sys[1],
                    sys[2], sys[2] > 0 ? sys[0] / sys[2] : 0.0, sys[1] > 0 ? sys[0] / sys[1] : 0.0);
        // Dividing by at least 1 keeps a side with no minor faults from producing an infinite
        // ratio.
        std::printf("  %-6s %10.0f %10.0f %10.0f %8.2f %8.2f   minor page faults\n\n", "faults",
                    faults[0], faults[1], faults[2], faults[0] / std::max(faults[2], 1.0),
                    faults[0] / std::max(faults[1], 1.0));
    }
    if (!agree) std::printf("THE SIDES FOUND OTHER ROWS\n");
    // The exit status is 1 when any side returned a count other than N or the sums disagreed.
    return agree ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int rc = 0;
    try {
        // The seven characters of "--only=" are skipped, and the rest is passed on as "side:rows".
        if (argc > 1 && std::strncmp(argv[1], "--only=", 7) == 0) {
            rc = RunOnly(argv[1] + 7);
        } else {
            rc = RunAll();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        rc = 1;
    }
    if (!keep_folder) std::filesystem::remove_all(Folder());
    return rc;
}
