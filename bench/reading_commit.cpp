// A commit per reading: the station's reading row posted through the table
// component (TZEBTable over a TZEBDatabase on a disk file) beside SQLite
// (Debian's library, one prepared INSERT with nine bound parameters), in one
// run. The table has the shape of WerteStat: 15 fields, an autoincrement key,
// a three-field index (MainID;LnrStatMat;LaufendeNr) and a second one
// (MainID;LnrStatMat), in a file of its own that holds 2 000 readings. A
// reading is Append, nine fields set, Post, each its own commit:
//   - NoFlush: 2 000 readings posted outside a transaction (the run's way,
//     not synced; SQLite: autocommit INSERT, synchronous OFF);
//   - Flush: 200 readings, each in a transaction committed with a flush
//     (SQLite: BEGIN / INSERT / COMMIT, synchronous FULL).
// Sides: ours as the station opens its file (single-user, shared), ours
// opened exclusively, SQLite in its default and in its exclusive locking
// mode (journal DELETE). Each measurement runs in a child process of its
// own, which builds its file and then posts; only the posts are measured:
// wall time, CPU time (user + system), minor page faults and the peak
// resident memory while posting (the peak is reset once the file is built).
// The sides take turns, one repetition after another, and the tables print
// medians.
//
// Instructions come from callgrind (valgrind's tool) when it is installed:
// the program runs itself once per side under it, collecting the posts only
// (--toggle-collect on PostReadings), and prints them per reading. The
// figure is the same from run to run; --instruction-runs=N takes the median
// of N all the same.
//
//   bench_reading_commit [--repetitions=5] [--instruction-runs=1]
//                        [--case=noflush|flush]
// On a shared machine pin it to one core (taskset -c 3 ...) for steadier
// times.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/callgrind_child.h"
#include "bench/support/child_process.h"
#include "bench/support/peer_support.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "platform/dataset/field.h"
#include "platform/dataset/index_defs.h"

namespace {

using bench_support::Check;
using bench_support::Exec;

constexpr int kFilledReadings = 2000;
constexpr int kReadingsNoFlush = 2000;
constexpr int kReadingsFlush = 200;
constexpr int kReadingsPerSeries = 200;

std::string Folder() {
    static const std::string folder = bench_support::ScratchFolder("bench_reading_commit");
    return folder;
}

// Reading n: its series, its number in the series and its values.
struct StationReading {
    explicit StationReading(int n)
        : series(1 + n / kReadingsPerSeries),
          number(1 + n % kReadingsPerSeries),
          depth(0.01 * (n % 500)),
          hardness(12.1 + (n % 900) / 1000.0),
          time_ms(36000000 + n) {}
    int series;
    int number;
    double depth;
    double hardness;
    int time_ms;
};
constexpr int kReadingDay = 739000;  // the engine's day number of the readings' date
constexpr int kOperator = 3;
constexpr int kVerdict = 1;

// ---- Ours ------------------------------------------------------------------------------------

void CreateStationTable(zeb::TZEBTable& table) {
    db::TFieldDefs& f = table.FieldDefs();
    f.Add("Nummer", db::TFieldType::ftAutoInc);
    f.Add("MainID", db::TFieldType::ftFloat);
    f.Add("LnrStatMat", db::TFieldType::ftFloat);
    f.Add("LaufendeNr", db::TFieldType::ftSmallint);
    for (const char* name : {"Tiefe", "Haerte", "Tiefe2", "Haerte2"})
        f.Add(name, db::TFieldType::ftFloat);
    f.Add("Datum", db::TFieldType::ftDate);
    f.Add("Zeit", db::TFieldType::ftTime);
    f.Add("OperatorCode", db::TFieldType::ftSmallint);
    f.Add("Bemerk", db::TFieldType::ftString, 100);
    f.Add("Urteil", db::TFieldType::ftString, 20);
    f.Add("UrteilCode", db::TFieldType::ftSmallint);
    f.Add("Unit", db::TFieldType::ftString, 20);
    table.IndexDefs().Add("idxPrimaryKey", "Nummer", db::Option(db::TIndexOption::ixPrimary));
    table.IndexDefs().Add("IMainIDLnrStatMat", "MainID;LnrStatMat;LaufendeNr");
    table.IndexDefs().Add("IAllStatMat", "MainID;LnrStatMat");
    table.CreateTable();
}

// The nine fields a reading sets, found once.
struct StationFields {
    explicit StationFields(zeb::TZEBTable& table)
        : main_id(table.FieldByName("MainID")),
          series(table.FieldByName("LnrStatMat")),
          number(table.FieldByName("LaufendeNr")),
          depth(table.FieldByName("Tiefe")),
          hardness(table.FieldByName("Haerte")),
          date(table.FieldByName("Datum")),
          time(table.FieldByName("Zeit")),
          tester(table.FieldByName("OperatorCode")),
          verdict(table.FieldByName("UrteilCode")) {}
    void Set(const StationReading& r) {
        main_id->SetAsFloat(1);
        series->SetAsFloat(r.series);
        number->SetAsInteger(r.number);
        depth->SetAsFloat(r.depth);
        hardness->SetAsFloat(r.hardness);
        date->SetAsDateTime(kReadingDay - 693594);
        time->SetAsDateTime(r.time_ms / 86400000.0);
        tester->SetAsInteger(kOperator);
        verdict->SetAsInteger(kVerdict);
    }
    db::TField* main_id;
    db::TField* series;
    db::TField* number;
    db::TField* depth;
    db::TField* hardness;
    db::TField* date;
    db::TField* time;
    db::TField* tester;
    db::TField* verdict;
};

class StationOurs {
  public:
    explicit StationOurs(bool exclusive)
        : path_(Folder() + (exclusive ? "/station_excl.zeb" : "/station.zeb")) {
        zeb::StartupEngine();
        std::filesystem::remove(path_);
        database_ = std::make_unique<zeb::TZEBDatabase>();
        database_->SetName("Station");
        database_->SetDatabaseName("Station");
        database_->SetDatabaseFileName(path_);
        database_->Exclusive = exclusive;
        database_->CreateDatabase();
        database_->Open();
        table_ = std::make_unique<zeb::TZEBTable>();
        table_->SetDatabaseName("Station");
        table_->SetTableName("WerteStat");
        CreateStationTable(*table_);
        table_->Open();
        fields_ = std::make_unique<StationFields>(*table_);
        database_->StartTransaction();
        for (int n = 0; n < kFilledReadings; ++n) Post(StationReading(n));
        database_->Commit(true);
    }
    ~StationOurs() {
        fields_.reset();
        table_->Close();
        table_.reset();
        database_->Close();
        database_.reset();
        std::filesystem::remove(path_);
        zeb::ShutdownEngine();
    }
    StationOurs(const StationOurs&) = delete;
    StationOurs& operator=(const StationOurs&) = delete;
    void Post(const StationReading& r) {
        table_->Append();
        fields_->Set(r);
        table_->Post();
    }
    // One reading in a transaction of its own, committed with a flush.
    void PostFlushed(const StationReading& r) {
        database_->StartTransaction();
        Post(r);
        database_->Commit(true);
    }

  private:
    std::string path_;
    std::unique_ptr<zeb::TZEBDatabase> database_;
    std::unique_ptr<zeb::TZEBTable> table_;
    std::unique_ptr<StationFields> fields_;
};

// ---- SQLite ----------------------------------------------------------------------------------

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), db);
    return statement;
}

class StationPeer {
  public:
    explicit StationPeer(bool flush) : path_(Folder() + "/" + bench_support::PeerFile("station")) {
        std::filesystem::remove(path_);
        db_ = bench_support::OpenPeerFile(path_);
        Exec(db_, "PRAGMA journal_mode=DELETE");
        Exec(db_,
             "CREATE TABLE WerteStat (Nummer INTEGER PRIMARY KEY AUTOINCREMENT, MainID REAL, "
             "LnrStatMat REAL, LaufendeNr INTEGER, Tiefe REAL, Haerte REAL, Tiefe2 REAL, "
             "Haerte2 REAL, Datum INTEGER, Zeit INTEGER, OperatorCode INTEGER, Bemerk TEXT, "
             "Urteil TEXT, UrteilCode INTEGER, Unit TEXT)");
        Exec(db_, "CREATE INDEX IMainIDLnrStatMat ON WerteStat (MainID, LnrStatMat, LaufendeNr)");
        Exec(db_, "CREATE INDEX IAllStatMat ON WerteStat (MainID, LnrStatMat)");
        insert_ = Prepare(db_,
                          "INSERT INTO WerteStat (MainID, LnrStatMat, LaufendeNr, Tiefe, Haerte, "
                          "Datum, Zeit, OperatorCode, UrteilCode) VALUES (?,?,?,?,?,?,?,?,?)");
        begin_ = Prepare(db_, "BEGIN");
        commit_ = Prepare(db_, "COMMIT");
        Exec(db_, "BEGIN");
        for (int n = 0; n < kFilledReadings; ++n) Post(StationReading(n));
        Exec(db_, "COMMIT");
        Exec(db_, flush ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    }
    ~StationPeer() {
        for (sqlite3_stmt* s : {insert_, begin_, commit_}) sqlite3_finalize(s);
        sqlite3_close(db_);
        std::filesystem::remove(path_);
    }
    StationPeer(const StationPeer&) = delete;
    StationPeer& operator=(const StationPeer&) = delete;
    void Post(const StationReading& r) {
        sqlite3_bind_double(insert_, 1, 1);
        sqlite3_bind_double(insert_, 2, r.series);
        sqlite3_bind_int(insert_, 3, r.number);
        sqlite3_bind_double(insert_, 4, r.depth);
        sqlite3_bind_double(insert_, 5, r.hardness);
        sqlite3_bind_int(insert_, 6, kReadingDay);
        sqlite3_bind_int(insert_, 7, r.time_ms);
        sqlite3_bind_int(insert_, 8, kOperator);
        sqlite3_bind_int(insert_, 9, kVerdict);
        Check(sqlite3_step(insert_), db_);
        sqlite3_reset(insert_);
    }
    void PostFlushed(const StationReading& r) {
        Check(sqlite3_step(begin_), db_);
        sqlite3_reset(begin_);
        Post(r);
        Check(sqlite3_step(commit_), db_);
        sqlite3_reset(commit_);
    }

  private:
    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
};

// The measured posts, in a function of their own for callgrind's
// --toggle-collect.
template <typename Side>
[[gnu::noinline]] void PostReadings(Side& side, bool flush, int first, int count) {
    for (int n = first; n < first + count; ++n) {
        if (flush) {
            side.PostFlushed(StationReading(n));
        } else {
            side.Post(StationReading(n));
        }
    }
}

// ---- Measuring -------------------------------------------------------------------------------

enum class Side { Ours, OursExclusive, SQLite, SQLiteExclusive };
constexpr Side kSides[] = {Side::Ours, Side::OursExclusive, Side::SQLite, Side::SQLiteExclusive};
const char* SideName(Side side) {
    switch (side) {
        case Side::Ours:
            return "ours";
        case Side::OursExclusive:
            return "ours-excl";
        case Side::SQLite:
            return "sqlite";
        case Side::SQLiteExclusive:
            return "sqlite-excl";
    }
    return "?";
}

struct Case {
    const char* name;
    bool flush;
    int readings;
};
constexpr Case kCases[] = {{"noflush", false, kReadingsNoFlush}, {"flush", true, kReadingsFlush}};

struct Measured {
    double wall_ms = 0;
    double cpu_ms = 0;
    double sys_ms = 0;
    double faults = 0;
    double peak_kib = 0;
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// The resident peak counts from here on (what is resident now included).
void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// Builds the side's file, then posts the case's readings; in the child.
template <typename Station>
Measured PostAndMeasure(Station& station, const Case& c) {
    ResetPeak();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    PostReadings(station, c.flush, kFilledReadings, c.readings);
    const auto end = std::chrono::steady_clock::now();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    Measured m;
    m.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
    const double user = Seconds(after.ru_utime) - Seconds(before.ru_utime);
    const double sys = Seconds(after.ru_stime) - Seconds(before.ru_stime);
    m.cpu_ms = (user + sys) * 1e3;
    m.sys_ms = sys * 1e3;
    m.faults = static_cast<double>(after.ru_minflt - before.ru_minflt);
    m.peak_kib = static_cast<double>(bench_support::PeakKiB());
    return m;
}

Measured RunSide(Side side, const Case& c) {
    if (side == Side::Ours || side == Side::OursExclusive) {
        StationOurs ours(side == Side::OursExclusive);
        return PostAndMeasure(ours, c);
    }
    bench_support::CurrentPeerLocking() = side == Side::SQLiteExclusive
                                              ? bench_support::PeerLocking::Exclusive
                                              : bench_support::PeerLocking::Default;
    StationPeer peer(c.flush);
    return PostAndMeasure(peer, c);
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The posts' instructions as callgrind counts them, from this program run
// again under it for one side; -1 when valgrind cannot be run.
double CountInstructions(Side side, const Case& c) {
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return -1;
    exe[length] = '\0';
    const std::string out = Folder() + "/callgrind." + SideName(side) + "." + c.name;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        const std::string out_arg = "--callgrind-out-file=" + out;
        const std::string child_arg = std::string("--child=") + SideName(side) + "," + c.name;
        execlp("valgrind", "valgrind", "--tool=callgrind", "--toggle-collect=*PostReadings*",
               out_arg.c_str(), exe, child_arg.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const double total = bench_support::CallgrindFileTotal(out);
    std::filesystem::remove(out);
    return total;
}

bool SideFromName(const std::string& name, Side& side) {
    for (const Side s : kSides) {
        if (name == SideName(s)) {
            side = s;
            return true;
        }
    }
    return false;
}

int IntArgument(const std::string& arg, const char* prefix, int fallback) {
    const std::string p = prefix;
    return arg.rfind(p, 0) == 0 ? std::atoi(arg.c_str() + p.size()) : fallback;
}

void PrintCase(const Case& c, const std::vector<Measured> (&runs)[4], const double (&instr)[4]) {
    std::printf("\n%s: %d readings, a commit each%s (medians of %zu runs)\n", c.name, c.readings,
                c.flush ? ", flushed" : "", runs[0].size());
    std::printf("%-13s %10s %10s %10s %10s %10s %12s %11s\n", "", "wall ms", "cpu ms", "sys ms",
                "faults", "peak KiB", "instr/read", "us/read");
    double wall[4], cpu[4], faults[4], peak[4];
    for (int s = 0; s < 4; ++s) {
        std::vector<double> w, u, y, f, p;
        for (const Measured& m : runs[s]) {
            w.push_back(m.wall_ms);
            u.push_back(m.cpu_ms);
            y.push_back(m.sys_ms);
            f.push_back(m.faults);
            p.push_back(m.peak_kib);
        }
        wall[s] = Median(w);
        cpu[s] = Median(u);
        faults[s] = Median(f);
        peak[s] = Median(p);
        std::printf("%-13s %10.2f %10.2f %10.2f %10.0f %10.0f %12.0f %11.2f\n", SideName(kSides[s]),
                    wall[s], cpu[s], Median(y), faults[s], peak[s],
                    instr[s] > 0 ? instr[s] / c.readings : 0.0, wall[s] * 1e3 / c.readings);
    }
    const auto ratio = [](double ours, double peer) { return peer > 0 ? ours / peer : 0.0; };
    std::printf("ratios ours / SQLite (default, exclusive); ours excl / SQLite exclusive\n");
    std::printf("%-13s %10s %10s %10s %10s\n", "", "wall", "cpu", "instr", "peak");
    const double* columns[] = {wall, cpu, instr, peak};
    const struct {
        const char* name;
        int ours;
        int peer;
    } pairs[] = {{"ours/sqlite", 0, 2}, {"ours/sqlx", 0, 3}, {"oursx/sqlx", 1, 3}};
    for (const auto& pair : pairs) {
        std::printf("%-13s", pair.name);
        for (const double* column : columns)
            std::printf(" %10.3f", ratio(column[pair.ours], column[pair.peer]));
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 5;
    int instruction_runs = 1;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--child=", 0) == 0) {
            // One side's posts under callgrind (CountInstructions).
            const std::string spec = arg.substr(8);
            const auto comma = spec.find(',');
            Side side{};
            if (comma == std::string::npos || !SideFromName(spec.substr(0, comma), side)) return 2;
            for (const Case& c : kCases) {
                if (spec.substr(comma + 1) == c.name) {
                    RunSide(side, c);
                    return 0;
                }
            }
            return 2;
        }
        repetitions = IntArgument(arg, "--repetitions=", repetitions);
        instruction_runs = IntArgument(arg, "--instruction-runs=", instruction_runs);
        if (arg.rfind("--case=", 0) == 0) only = arg.substr(7);
    }
    Folder();
    for (const Case& c : kCases) {
        if (!only.empty() && only != c.name) continue;
        std::vector<Measured> runs[4];
        for (int r = 0; r < repetitions; ++r) {
            for (int s = 0; s < 4; ++s) {
                runs[s].push_back(
                    bench_support::RunInChild<Measured>([&] { return RunSide(kSides[s], c); }));
            }
        }
        double instr[4] = {-1, -1, -1, -1};
        for (int s = 0; s < 4; ++s) {
            std::vector<double> counts;
            for (int r = 0; r < instruction_runs; ++r) {
                const double n = CountInstructions(kSides[s], c);
                if (n > 0) counts.push_back(n);
            }
            if (!counts.empty()) instr[s] = Median(counts);
        }
        PrintCase(c, runs, instr);
    }
    std::filesystem::remove_all(Folder());
    return 0;
}
