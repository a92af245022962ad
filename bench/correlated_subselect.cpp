// A correlated sub-select over a join, in the select list of a query over
// joins, beside SQLite (Debian's library, a file database, default and
// exclusive locking), one run, on the same rows:
//   JA(id primary key, k, g)          12 rows
//   JB(id primary key, a, n)          60 rows
//   JC(id primary key, k, n, b)    1 100 rows (large, each) or 110 rows (small)
//   SELECT (SELECT MAX(c2.n) FROM JC c2 JOIN JB b2 ON b2.id = c2.b
//           WHERE b2.a = a.k AND c2.k <> b.id) AS m, a.id, b.id, c.id
//     FROM JA a RIGHT JOIN JB b ON a.g = b.n JOIN JC c ON a.g < c.n
// The large case gives 37 026 rows, the small one 3 531; the sub-select runs
// once for each of them. The case "each" is the large one with c2.k <> c.k
// for c2.k <> b.id: the value the sub-select reads changes at every row;
// "each-small" the same over the small JC.
// Each side runs in a child process of its own, so that its peak memory
// (VmHWM) is its own, by turns (ours under each join walk asked for, SQLite,
// SQLite exclusive) for BENCH_SUBSELECT_ROUNDS rounds (3). A child opens its
// database, then makes, opens and reads the statement to its end (ours: a new
// TZEBQuery; SQLite: prepared and stepped), every field of every row; the
// sums of all sides must agree. Prints the medians side by side, the ratios
// ours / SQLite, and the CPU time, system time, minor page faults and peak
// memory of each side.
//   BENCH_SUBSELECT_CASES: of large, small, each, each-small (default all)
//   BENCH_SUBSELECT_WALKS: walks ours runs under, of chosen, hash, search,
//                          merge, loop (default "chosen")
//
// Instructions, one side and case in this process (no child):
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='*CorrelatedSubSelectRun*'
//     bench_correlated_subselect --only=ours:large   (or sqlite:..., excl:...)

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
#include "engine/frontend/operators/query_join_operator.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"

namespace {

using bench_support::Check;
using bench_support::Exec;
using Walk = zeb::TZEBAOJoin::Walk;

constexpr const char* kStatement =
    "SELECT (SELECT MAX(c2.n) FROM JC c2 JOIN JB b2 ON b2.id = c2.b "
    "WHERE b2.a = a.k AND c2.k <> b.id) AS m, a.id, b.id, c.id "
    "FROM JA a RIGHT JOIN JB b ON a.g = b.n JOIN JC c ON a.g < c.n";
// The same, but the sub-select reads a value of c, which changes from each
// row to the next: no row's answer is the last row's.
constexpr const char* kEachRowStatement =
    "SELECT (SELECT MAX(c2.n) FROM JC c2 JOIN JB b2 ON b2.id = c2.b "
    "WHERE b2.a = a.k AND c2.k <> c.k) AS m, a.id, b.id, c.id "
    "FROM JA a RIGHT JOIN JB b ON a.g = b.n JOIN JC c ON a.g < c.n";

struct Case {
    const char* name;
    int jc_rows;
    const char* statement;
};
constexpr Case kCases[] = {{"large", 1100, kStatement},
                           {"small", 110, kStatement},
                           {"each", 1100, kEachRowStatement},
                           {"each-small", 110, kEachRowStatement}};
constexpr int kJaRows = 12;
constexpr int kJbRows = 60;

// The values of each table's rows, from id 1 on.
int JaK(int id) {
    return id % 5;
}
int JaG(int id) {
    return id - 1;
}
int JbA(int id) {
    return id % 5;
}
int JbN(int id) {
    return id % 20;
}
int JcK(int id) {
    return id % 60;
}
int JcN(int id) {
    return id % 100;
}
int JcB(int id) {
    return 1 + id % kJbRows;
}

std::string Folder() {
    static const std::string folder = bench_support::ScratchFolder("bench_correlated_subselect");
    return folder;
}
// One pair of files per size of JC.
std::string OursPath(const Case& c) {
    return Folder() + "/jc" + std::to_string(c.jc_rows) + ".zeb";
}
std::string PeerPath(const Case& c) {
    return Folder() + "/jc" + std::to_string(c.jc_rows) + ".sqlite";
}

// ---- Building --------------------------------------------------------------------------------

std::unique_ptr<zeb::TZEBDatabase> OpenOurs(const Case& c) {
    auto database = std::make_unique<zeb::TZEBDatabase>();
    database->SetName("Sub");
    database->SetDatabaseName("Sub");
    database->SetDatabaseFileName(OursPath(c));
    database->SilentMode = true;
    return database;
}

template <typename Value>
void MakeOurTable(zeb::TZEBDatabase& database, const std::string& name,
                  const std::vector<std::string>& columns, int rows, Value value) {
    zeb::TZEBTable table;
    table.SetDatabaseName("Sub");
    table.SetTableName(name);
    for (const std::string& column : columns)
        table.FieldDefs().Add(column, db::TFieldType::ftInteger, 0, column == "id");
    table.IndexDefs().Add("PK", "id", db::Option(db::TIndexOption::ixPrimary));
    table.CreateTable();
    table.Open();
    database.StartTransaction();
    for (int id = 1; id <= rows; ++id) {
        table.Append();
        for (std::size_t i = 0; i < columns.size(); ++i)
            table.Fields()[static_cast<int>(i)]->SetAsInteger(value(id, i));
        table.Post();
    }
    database.Commit(true);
    table.Close();
}

void BuildOurs(const Case& c) {
    zeb::StartupEngine();
    std::filesystem::remove(OursPath(c));
    auto database = OpenOurs(c);
    database->CreateDatabase();
    database->Open();
    MakeOurTable(*database, "JA", {"id", "k", "g"}, kJaRows, [](int id, std::size_t i) {
        return i == 0 ? id : i == 1 ? JaK(id) : JaG(id);
    });
    MakeOurTable(*database, "JB", {"id", "a", "n"}, kJbRows, [](int id, std::size_t i) {
        return i == 0 ? id : i == 1 ? JbA(id) : JbN(id);
    });
    MakeOurTable(*database, "JC", {"id", "k", "n", "b"}, c.jc_rows, [](int id, std::size_t i) {
        return i == 0 ? id : i == 1 ? JcK(id) : i == 2 ? JcN(id) : JcB(id);
    });
    database->Close();
    database.reset();
    zeb::ShutdownEngine();
}

void BuildPeer(const Case& c) {
    std::filesystem::remove(PeerPath(c));
    sqlite3* db = nullptr;
    Check(sqlite3_open(PeerPath(c).c_str(), &db), db);
    Exec(db, "PRAGMA journal_mode=DELETE");
    Exec(db, "CREATE TABLE JA (id INTEGER PRIMARY KEY, k INTEGER, g INTEGER)");
    Exec(db, "CREATE TABLE JB (id INTEGER PRIMARY KEY, a INTEGER, n INTEGER)");
    Exec(db, "CREATE TABLE JC (id INTEGER PRIMARY KEY, k INTEGER, n INTEGER, b INTEGER)");
    Exec(db, "BEGIN");
    for (int id = 1; id <= kJaRows; ++id)
        Exec(db, "INSERT INTO JA VALUES (" + std::to_string(id) + "," + std::to_string(JaK(id)) +
                     "," + std::to_string(JaG(id)) + ")");
    for (int id = 1; id <= kJbRows; ++id)
        Exec(db, "INSERT INTO JB VALUES (" + std::to_string(id) + "," + std::to_string(JbA(id)) +
                     "," + std::to_string(JbN(id)) + ")");
    for (int id = 1; id <= c.jc_rows; ++id)
        Exec(db, "INSERT INTO JC VALUES (" + std::to_string(id) + "," + std::to_string(JcK(id)) +
                     "," + std::to_string(JcN(id)) + "," + std::to_string(JcB(id)) + ")");
    Exec(db, "COMMIT");
    Exec(db, "ANALYZE");
    sqlite3_close(db);
}

// ---- Runs ------------------------------------------------------------------------------------

// A side: ours under a walk, or SQLite in one of its locking modes.
struct Side {
    bool ours = true;
    Walk walk = Walk::Chosen;
    bool exclusive = false;
};

std::string WalkName(Walk walk) {
    switch (walk) {
        case Walk::Chosen:
            return "chosen";
        case Walk::Hash:
            return "hash";
        case Walk::Search:
            return "search";
        case Walk::Merge:
            return "merge";
        case Walk::Loop:
            return "loop";
    }
    return "?";
}

std::string SideName(const Side& side) {
    if (side.ours) return "ours-" + WalkName(side.walk);
    return side.exclusive ? "excl" : "sqlite";
}

struct Result {
    double seconds = 0;
    long peak_kib = 0;
    bench_support::ResourceUse used;
    std::int64_t rows = 0;
    double sum = 0;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[gnu::noinline]] void CorrelatedSubSelectRun(const char* statement_text, Result& result) {
    zeb::TZEBQuery query;
    query.SetDatabaseName("Sub");
    query.SQL().SetText(statement_text);
    query.Open();
    const int fields = query.FieldCount();
    for (query.First(); !query.Eof(); query.Next()) {
        for (int i = 0; i < fields; ++i) {
            db::TField* field = query.Fields()[i];
            if (!field->IsNull()) result.sum += field->AsFloat();
        }
        ++result.rows;
    }
    query.Close();
}

[[gnu::noinline]] void CorrelatedSubSelectRun(sqlite3* db, const char* statement_text,
                                              Result& result) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db, statement_text, -1, &statement, nullptr), db);
    const int columns = sqlite3_column_count(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) result.sum += sqlite3_column_double(statement, i);
        ++result.rows;
    }
    Check(rc, db);
    sqlite3_finalize(statement);
}

Result RunSide(const Side& side, const Case& c) {
    Result result;
    if (side.ours) {
        zeb::StartupEngine();
        auto database = OpenOurs(c);
        database->Open();
        zeb::TZEBAOJoin::AskForWalk(side.walk);
        const auto before = bench_support::ResourceUse::Now();
        const auto start = std::chrono::steady_clock::now();
        CorrelatedSubSelectRun(c.statement, result);
        result.seconds = Seconds(start);
        result.used = bench_support::ResourceUse::Now() - before;
        zeb::TZEBAOJoin::AskForWalk(Walk::Chosen);
        database->Close();
        database.reset();
        zeb::ShutdownEngine();
    } else {
        sqlite3* db = nullptr;
        Check(sqlite3_open(PeerPath(c).c_str(), &db), db);
        if (side.exclusive) Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
        const auto before = bench_support::ResourceUse::Now();
        const auto start = std::chrono::steady_clock::now();
        CorrelatedSubSelectRun(db, c.statement, result);
        result.seconds = Seconds(start);
        result.used = bench_support::ResourceUse::Now() - before;
        sqlite3_close(db);
    }
    result.peak_kib = bench_support::PeakKiB();
    return result;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The comma-separated names of an environment variable, or fallback.
std::vector<std::string> Names(const char* variable, const char* fallback) {
    const char* text = std::getenv(variable);
    const std::string list = text != nullptr ? text : fallback;
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) names.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

std::vector<Case> ChosenCases() {
    std::vector<Case> cases;
    for (const std::string& name : Names("BENCH_SUBSELECT_CASES", "large,small,each,each-small"))
        for (const Case& c : kCases)
            if (name == c.name) cases.push_back(c);
    return cases;
}

std::vector<Side> ChosenSides() {
    std::vector<Side> sides;
    for (const std::string& name : Names("BENCH_SUBSELECT_WALKS", "chosen"))
        for (Walk walk : {Walk::Chosen, Walk::Hash, Walk::Search, Walk::Merge, Walk::Loop})
            if (name == WalkName(walk)) sides.push_back({true, walk, false});
    sides.push_back({false, Walk::Chosen, false});
    sides.push_back({false, Walk::Chosen, true});
    return sides;
}

void BuildFiles(const Case& c) {
    if (std::filesystem::exists(OursPath(c)) && std::filesystem::exists(PeerPath(c))) return;
    bench_support::RunInChild<Result>([&c] {
        BuildOurs(c);
        return Result{};
    });
    BuildPeer(c);
}

// "--only=<ours[-walk]|sqlite|excl>:<case>": one side and case in this process.
int RunOnly(const std::string& what) {
    const auto colon = what.find(':');
    const std::string name = what.substr(0, colon);
    const std::string case_name = colon == std::string::npos ? "large" : what.substr(colon + 1);
    for (const Case& c : kCases) {
        if (case_name != c.name) continue;
        for (Side side : {Side{true, Walk::Chosen, false}, Side{true, Walk::Hash, false},
                          Side{true, Walk::Search, false}, Side{true, Walk::Merge, false},
                          Side{true, Walk::Loop, false}, Side{false, Walk::Chosen, false},
                          Side{false, Walk::Chosen, true}}) {
            if (name != SideName(side) && !(name == "ours" && side.ours)) continue;
            BuildFiles(c);
            const Result r = RunSide(side, c);
            std::printf("%s %s: rows %lld, %.3f ms, sum %.0f\n", SideName(side).c_str(), c.name,
                        static_cast<long long>(r.rows), r.seconds * 1e3, r.sum);
            return 0;
        }
    }
    std::fprintf(stderr, "unknown side or case %s\n", what.c_str());
    return 1;
}

int RunAll() {
    const char* rounds_text = std::getenv("BENCH_SUBSELECT_ROUNDS");
    const int rounds = rounds_text != nullptr ? std::max(1, std::atoi(rounds_text)) : 3;
    const std::vector<Side> sides = ChosenSides();
    bool agree = true;
    std::printf("%-6s %-13s %5s %10s %10s %9s %9s %9s %10s\n", "case", "side", "round", "wall ms",
                "cpu ms", "sys ms", "faults", "peak MB", "rows");
    for (const Case& c : ChosenCases()) {
        BuildFiles(c);
        struct Medians {
            std::vector<double> wall, cpu, sys, faults, peak;
            double sum = 0;
            std::int64_t rows = 0;
        };
        std::vector<Medians> medians(sides.size());
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t s = 0; s < sides.size(); ++s) {
                const Side side = sides[s];
                const Result r =
                    bench_support::RunInChild<Result>([&side, &c] { return RunSide(side, c); });
                const double cpu = (r.used.user_seconds + r.used.system_seconds) * 1e3;
                std::printf("%-6s %-13s %5d %10.1f %10.1f %9.1f %9ld %9.1f %10lld\n", c.name,
                            SideName(side).c_str(), round + 1, r.seconds * 1e3, cpu,
                            r.used.system_seconds * 1e3, r.used.minor_faults, r.peak_kib / 1024.0,
                            static_cast<long long>(r.rows));
                std::fflush(stdout);
                Medians& m = medians[s];
                m.wall.push_back(r.seconds * 1e3);
                m.cpu.push_back(cpu);
                m.sys.push_back(r.used.system_seconds * 1e3);
                m.faults.push_back(static_cast<double>(r.used.minor_faults));
                m.peak.push_back(r.peak_kib / 1024.0);
                m.sum = r.sum;
                m.rows = r.rows;
            }
        }
        const Medians& peer = medians[sides.size() - 2];
        const Medians& excl = medians[sides.size() - 1];
        for (const Medians& m : medians)
            if (m.rows != excl.rows || std::fabs(m.sum - excl.sum) > 1e-9 * std::fabs(excl.sum))
                agree = false;
        std::printf(
            "\n%s case, %lld rows, medians of %d rounds (ratio: / SQLite exclusive; in "
            "brackets / SQLite default)\n",
            c.name, static_cast<long long>(excl.rows), rounds);
        std::printf("  %-13s %10s %10s %9s %9s %9s %8s %8s %8s %8s\n", "side", "wall ms", "cpu ms",
                    "sys ms", "faults", "peak MB", "wall x", "(def)", "cpu x", "(def)");
        for (std::size_t s = 0; s < sides.size(); ++s) {
            const Medians& m = medians[s];
            std::printf("  %-13s %10.1f %10.1f %9.1f %9.0f %9.1f %8.2f %8.2f %8.2f %8.2f\n",
                        SideName(sides[s]).c_str(), Median(m.wall), Median(m.cpu), Median(m.sys),
                        Median(m.faults), Median(m.peak), Median(m.wall) / Median(excl.wall),
                        Median(m.wall) / Median(peer.wall), Median(m.cpu) / Median(excl.cpu),
                        Median(m.cpu) / Median(peer.cpu));
        }
        std::printf("\n");
    }
    if (!agree) std::printf("THE SIDES FOUND OTHER ROWS\n");
    return agree ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int rc = 0;
    try {
        if (argc > 1 && std::strncmp(argv[1], "--only=", 7) == 0) {
            rc = RunOnly(argv[1] + 7);
        } else {
            rc = RunAll();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        rc = 1;
    }
    std::filesystem::remove_all(Folder());
    return rc;
}
