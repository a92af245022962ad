// The table component (TZEBTable over a TZEBDatabase on a disk file) beside
// SQLite (Debian's library, prepared statements, a file database), one run, on
// the same rows and indexes: a table of 100 000 readings
//   Nr (primary key), Device (100 devices, indexed), Sample (indexed text),
//   Tag (text without an index), Force, Elongation, Temperature (floats)
// in a file that holds 44 other small tables besides.
//   - Open: open the database and one table (SQLite: open the connection and
//     prepare one select), then close both;
//   - Scroll: every row forward by the key and back, reading two fields;
//   - Filter: the readings of one device (1 %), forward and back;
//   - LocateIndexed / LocateUnindexed: Locate on the indexed Sample and on
//     the unindexed Tag (SQLite: SELECT ... WHERE ... LIMIT 1);
//   - FindKey: FindKey on the index of Sample (SQLite as LocateIndexed);
//   - PostFlush: one new reading per transaction, committed with a flush
//     (SQLite: BEGIN / INSERT / COMMIT with synchronous FULL), on a copy of
//     the file of its own, so that the other benchmarks find their rows in
//     whatever order they run.
// The station's reading row, a commit per reading, is bench_reading_commit's
// (reading_commit.cpp).
// The files are built once per process in a temporary folder; SQLite runs in
// its default and in its exclusive locking mode, each on a copy of its own.
// Prints the median times side by side and the ratios ours / SQLite.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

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

// Each Device value n % 100 covers exactly 1 000 of the rows 0 to 99 999. Filter therefore expects
// 2 * 100 000 / 100 = 2 000 rows: 1 000 forward and 1 000 back.
constexpr int kRows = 100000;
constexpr int kDevices = 100;
// These tables are only created and never filled, so the file holds 44 more table definitions
// around Readings.
constexpr int kOtherTables = 44;
// The number of random targets looked up in each benchmark iteration by LocateIndexed and FindKey;
// LocateUnindexed uses 20, since each of its lookups reads without an index.
constexpr int kIndexedLocates = 1000;
constexpr int kUnindexedLocates = 20;
// Readings appended in each benchmark iteration of PostFlush, each in a transaction of its own.
constexpr int kPosts = 50;

// The folder is made on the first call and kept in a static, so every later call returns the same
// path; main removes it at the end.
std::string Folder() {
    static const std::string folder = bench_support::ScratchFolder("bench_dataset_table");
    return folder;
}

// Row n: Sample and Tag carry a permutation of the row numbers, so that their
// order differs from the key's.
int Scrambled(int nr) {
    // 7919 shares no factor with 100 000, so multiplying modulo kRows maps 0 to 99 999 onto itself
    // one to one. For example, 1 gives 7919 and 13 gives 102 947 % 100 000 = 2947. The 64-bit
    // product matters for PostFlush numbers, which keep growing past kRows; above about 271 000 an
    // int product would overflow.
    return static_cast<int>((static_cast<std::int64_t>(nr) * 7919) % kRows);
}
std::string SampleOf(int nr) {
    // "S" plus six digits plus the terminator needs 8 bytes. Scrambled is always below 100 000, so
    // %06d always prints exactly six digits, which fits the 10-character field.
    char text[16];
    std::snprintf(text, sizeof text, "S%06d", Scrambled(nr));
    return text;
}
std::string TagOf(int nr) {
    char text[16];
    std::snprintf(text, sizeof text, "T%06d", Scrambled(nr));
    return text;
}
// Force, like Elongation and Temperature, is derived from the row number alone, so both sides hold
// identical values without any shared state.
double ForceOf(int nr) {
    return nr * 0.5 + 1;
}

// ---- Ours ------------------------------------------------------------------------------------

std::string OursPath() {
    return Folder() + "/readings.zeb";
}
// Open and PostFlush run on copies of their own, so that rows appended by PostFlush never change
// what Scroll, Filter or Locate see.
std::string OursOpenPath() {
    return Folder() + "/open.zeb";
}
std::string OursPostPath() {
    return Folder() + "/post.zeb";
}

// The same string is used as the component name and as the database name; tables find the database
// through that name. The file is not opened here.
std::unique_ptr<zeb::TZEBDatabase> MakeDatabase(const std::string& name, const std::string& path) {
    auto database = std::make_unique<zeb::TZEBDatabase>();
    database->SetName(name);
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(path);
    return database;
}

// The table attaches to its database only by the name given, so a database with that name must be
// open before the table's Open.
std::unique_ptr<zeb::TZEBTable> MakeTable(const std::string& database, const std::string& name) {
    auto table = std::make_unique<zeb::TZEBTable>();
    table->SetDatabaseName(database);
    table->SetTableName(name);
    return table;
}

// Looks each field up by name once; the table must already be open.
struct OursFields {
    explicit OursFields(zeb::TZEBTable& table)
        : nr(table.FieldByName("Nr")),
          device(table.FieldByName("Device")),
          sample(table.FieldByName("Sample")),
          tag(table.FieldByName("Tag")),
          force(table.FieldByName("Force")),
          elongation(table.FieldByName("Elongation")),
          temperature(table.FieldByName("Temperature")) {}
    // Writes the same values, column for column, as BindReading binds for SQLite, so both files
    // hold the same rows.
    void Set(int n) {
        nr->SetAsInteger(n);
        device->SetAsInteger(n % kDevices);
        sample->SetAsString(SampleOf(n));
        tag->SetAsString(TagOf(n));
        force->SetAsFloat(ForceOf(n));
        elongation->SetAsFloat(n * 0.001);
        temperature->SetAsFloat(20 + n % 7);
    }
    db::TField* nr;
    db::TField* device;
    db::TField* sample;
    db::TField* tag;
    db::TField* force;
    db::TField* elongation;
    db::TField* temperature;
};

void BuildOurs() {
    std::filesystem::remove(OursPath());
    auto database = MakeDatabase("Build", OursPath());
    database->CreateDatabase();
    database->Open();
    // Each other table gets a primary key on ID and an index on Name, mirroring the SQLite side's
    // tables.
    for (int t = 0; t < kOtherTables; ++t) {
        auto other = MakeTable("Build", "Other" + std::to_string(t));
        other->FieldDefs().Add("ID", db::TFieldType::ftInteger, 0, true);
        other->FieldDefs().Add("Name", db::TFieldType::ftString, 30);
        other->FieldDefs().Add("Value", db::TFieldType::ftFloat);
        other->IndexDefs().Add("PK", "ID", db::Option(db::TIndexOption::ixPrimary));
        other->IndexDefs().Add("IName", "Name");
        other->CreateTable();
    }
    auto table = MakeTable("Build", "Readings");
    table->FieldDefs().Add("Nr", db::TFieldType::ftInteger, 0, true);
    table->FieldDefs().Add("Device", db::TFieldType::ftInteger);
    table->FieldDefs().Add("Sample", db::TFieldType::ftString, 10);
    table->FieldDefs().Add("Tag", db::TFieldType::ftString, 10);
    table->FieldDefs().Add("Force", db::TFieldType::ftFloat);
    table->FieldDefs().Add("Elongation", db::TFieldType::ftFloat);
    table->FieldDefs().Add("Temperature", db::TFieldType::ftFloat);
    table->IndexDefs().Add("PK", "Nr", db::Option(db::TIndexOption::ixPrimary));
    table->IndexDefs().Add("IDevice", "Device");
    table->IndexDefs().Add("ISample", "Sample");
    table->CreateTable();
    table->Open();
    OursFields fields(*table);
    // kRows is a multiple of kBatch, so the rows go in 10 transactions of 10 000 each, and the
    // inner loop never passes row 99 999.
    constexpr int kBatch = 10000;
    for (int n = 0; n < kRows; n += kBatch) {
        database->StartTransaction();
        for (int i = n; i < n + kBatch; ++i) {
            table->Append();
            fields.Set(i);
            table->Post();
        }
        database->Commit(true);
    }
    table->Close();
    database->Close();
    // The copies are taken after the database closes, so they hold the committed rows.
    for (const std::string& copy : {OursOpenPath(), OursPostPath()})
        std::filesystem::copy_file(OursPath(), copy,
                                   std::filesystem::copy_options::overwrite_existing);
}

// The database component on the 100 000 rows, open from its first use to the
// end of the run (main drops it before the engine shuts down).
std::unique_ptr<zeb::TZEBDatabase> ours_database;

// Opens the shared database on first use and keeps it open; main resets it before the engine shuts
// down.
zeb::TZEBDatabase& OursDatabase() {
    if (!ours_database) {
        ours_database = MakeDatabase("Readings", OursPath());
        ours_database->Open();
    }
    return *ours_database;
}

// Makes sure the database named "Readings" is open before the table looks it up by that name. The
// PK index makes First, Next, Last and Prior walk in Nr order.
std::unique_ptr<zeb::TZEBTable> OpenReadings() {
    OursDatabase();
    auto table = MakeTable("Readings", "Readings");
    table->SetIndexName("PK");
    table->Open();
    return table;
}

// ---- SQLite ----------------------------------------------------------------------------------

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), db);
    return statement;
}

// The files of the peer in the locking mode that runs now.
std::string PeerPath() {
    return Folder() + "/" + bench_support::PeerFile("readings");
}
std::string PeerOpenPath() {
    return Folder() + "/" + bench_support::PeerFile("open");
}
std::string PeerPostPath() {
    return Folder() + "/" + bench_support::PeerFile("post");
}

// The parameter order matches BindReading's indexes 1 to 7.
constexpr const char* kInsert =
    "INSERT INTO Readings(Nr, Device, Sample, Tag, Force, Elongation, Temperature) "
    "VALUES(?,?,?,?,?,?,?)";

void BindReading(sqlite3_stmt* insert, int n) {
    const std::string sample = SampleOf(n);
    const std::string tag = TagOf(n);
    sqlite3_bind_int(insert, 1, n);
    sqlite3_bind_int(insert, 2, n % kDevices);
    // SQLITE_TRANSIENT makes SQLite copy the text. This is needed because sample and tag are
    // locals that are destroyed when BindReading returns, before the statement is stepped.
    sqlite3_bind_text(insert, 3, sample.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, tag.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 5, ForceOf(n));
    sqlite3_bind_double(insert, 6, n * 0.001);
    sqlite3_bind_double(insert, 7, 20 + n % 7);
}

// Builds one file, then copies it to readings, open and post, each as a plain and an _excl
// variant, so that each locking mode works on files of its own.
void BuildPeer() {
    const std::string built = Folder() + "/built.sqlite";
    std::filesystem::remove(built);
    sqlite3* db = nullptr;
    Check(sqlite3_open(built.c_str(), &db), db);
    Exec(db, "PRAGMA journal_mode=DELETE");
    for (int t = 0; t < kOtherTables; ++t) {
        const std::string name = "Other" + std::to_string(t);
        Exec(db, "CREATE TABLE " + name +
                     "(ID INTEGER PRIMARY KEY NOT NULL, Name VARCHAR(30), Value REAL)");
        Exec(db, "CREATE INDEX " + name + "_IName ON " + name + "(Name)");
    }
    Exec(db,
         "CREATE TABLE Readings(Nr INTEGER PRIMARY KEY NOT NULL, Device INTEGER, "
         "Sample VARCHAR(10), Tag VARCHAR(10), Force REAL, Elongation REAL, Temperature REAL)");
    Exec(db, "CREATE INDEX IDevice ON Readings(Device)");
    Exec(db, "CREATE INDEX ISample ON Readings(Sample)");
    sqlite3_stmt* insert = Prepare(db, kInsert);
    // All 100 000 inserts share one transaction. Resetting after each step lets the single
    // prepared insert be reused with new bindings.
    Exec(db, "BEGIN");
    for (int n = 0; n < kRows; ++n) {
        BindReading(insert, n);
        Check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");
    sqlite3_finalize(insert);
    sqlite3_close(db);
    for (const char* stem : {"readings", "open", "post"}) {
        for (const char* mode : {".sqlite", "_excl.sqlite"}) {
            std::filesystem::copy_file(built, Folder() + "/" + stem + mode,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

class Peer {
  public:
    // DELETE journaling with synchronous FULL is the setting under which PostFlush's commits are
    // measured.
    explicit Peer(const std::string& path) : db_(bench_support::OpenPeerFile(path)) {
        Exec(db_, "PRAGMA journal_mode=DELETE");
        Exec(db_, "PRAGMA synchronous=FULL");
    }
    ~Peer() { sqlite3_close(db_); }
    // Copying is deleted so that the connection is closed exactly once, by the one owner.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    sqlite3* db() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// One connection per locking mode, open to the end of the run.
Peer& ThePeer() {
    // Function-local statics open one connection per mode on its first use. PeerPath is evaluated
    // at that moment, while the mode in force is the one the connection is for.
    if (bench_support::PeerExclusive()) {
        static Peer exclusive(PeerPath());
        return exclusive;
    }
    static Peer plain(PeerPath());
    return plain;
}

// A prepared statement, finalized when it goes.
class Statement {
  public:
    // The default argument is evaluated at each construction, so statements without an explicit
    // connection go to the connection of the mode running now.
    explicit Statement(const std::string& sql, sqlite3* db = ThePeer().db())
        : s_(Prepare(db, sql)) {}
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return s_; }

  private:
    sqlite3_stmt* s_;
};

// ---- Files, built once -----------------------------------------------------------------------

void BuildFiles() {
    // The lambda runs once per process. It starts the engine, which stays up until main calls
    // ShutdownEngine, and builds both sides before any benchmark reads them.
    static const bool built = [] {
        zeb::StartupEngine();
        BuildOurs();
        BuildPeer();
        std::fprintf(
            stderr, "files: ours %ju bytes, SQLite %ju bytes\n",
            static_cast<std::uintmax_t>(std::filesystem::file_size(OursPath())),
            static_cast<std::uintmax_t>(std::filesystem::file_size(Folder() + "/built.sqlite")));
        return true;
    }();
    (void)built;
}

// ---- Benchmarks ------------------------------------------------------------------------------

void Open_Ours(benchmark::State& state) {
    BuildFiles();
    // The component is made once, outside the loop; each iteration then opens and closes the same
    // file.
    auto database = MakeDatabase("OpenDb", OursOpenPath());
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        database->Open();
        auto table = MakeTable("OpenDb", "Readings");
        table->Open();
        benchmark::DoNotOptimize(table->FieldCount());
        table->Close();
        // The table is destroyed before its database closes, so it never outlives the database it
        // refers to by name.
        table.reset();
        database->Close();
    }
}

void Open_SQLite(benchmark::State& state) {
    BuildFiles();
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        // A new connection on every iteration. The select is prepared but never stepped, so only
        // opening and preparing are counted.
        sqlite3* db = bench_support::OpenPeerFile(PeerOpenPath());
        sqlite3_stmt* select = Prepare(db, "SELECT Nr, Force FROM Readings ORDER BY Nr");
        benchmark::DoNotOptimize(sqlite3_column_count(select));
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
}

void Scroll_Ours(benchmark::State& state) {
    BuildFiles();
    auto table = OpenReadings();
    db::TField* nr = table->FieldByName("Nr");
    db::TField* force = table->FieldByName("Force");
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        std::int64_t rows = 0;
        double sum = 0;
        for (table->First(); !table->Eof(); table->Next()) {
            sum += nr->AsInteger() + force->AsFloat();
            ++rows;
        }
        for (table->Last(); !table->Bof(); table->Prior()) {
            sum += nr->AsInteger() + force->AsFloat();
            ++rows;
        }
        // After a full walk forward and back, every one of the 100 000 rows should have been read
        // twice.
        if (rows < 2 * kRows) throw std::runtime_error("scroll missed rows");
        benchmark::DoNotOptimize(sum);
    }
}

void Scroll_SQLite(benchmark::State& state) {
    BuildFiles();
    Statement forward("SELECT Nr, Force FROM Readings ORDER BY Nr");
    Statement backward("SELECT Nr, Force FROM Readings ORDER BY Nr DESC");
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        std::int64_t rows = 0;
        double sum = 0;
        // Each direction has its own statement. Resetting it after the last row lets the next
        // iteration start again from the first row.
        for (sqlite3_stmt* s : {forward.get(), backward.get()}) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                sum += sqlite3_column_int(s, 0) + sqlite3_column_double(s, 1);
                ++rows;
            }
            sqlite3_reset(s);
        }
        if (rows < 2 * kRows) throw std::runtime_error("scroll missed rows");
        benchmark::DoNotOptimize(sum);
    }
}

void Filter_Ours(benchmark::State& state) {
    BuildFiles();
    auto table = OpenReadings();
    db::TField* nr = table->FieldByName("Nr");
    db::TField* force = table->FieldByName("Force");
    table->SetFiltered(true);
    int device = 0;
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        // The step of 37 shares no factor with 100, so the device runs 37, 74, 11, 48, and so on
        // through all 100 devices before repeating. The filter text is set again on each
        // iteration.
        device = (device + 37) % kDevices;
        table->SetFilterText("Device = " + std::to_string(device));
        std::int64_t rows = 0;
        double sum = 0;
        for (table->First(); !table->Eof(); table->Next()) {
            sum += nr->AsInteger() + force->AsFloat();
            ++rows;
        }
        for (table->Last(); !table->Bof(); table->Prior()) {
            sum += nr->AsInteger() + force->AsFloat();
            ++rows;
        }
        if (rows != 2 * kRows / kDevices) throw std::runtime_error("filter found other rows");
        benchmark::DoNotOptimize(sum);
    }
}

void Filter_SQLite(benchmark::State& state) {
    BuildFiles();
    Statement forward("SELECT Nr, Force FROM Readings WHERE Device = ? ORDER BY Nr");
    Statement backward("SELECT Nr, Force FROM Readings WHERE Device = ? ORDER BY Nr DESC");
    int device = 0;
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        device = (device + 37) % kDevices;
        std::int64_t rows = 0;
        double sum = 0;
        for (sqlite3_stmt* s : {forward.get(), backward.get()}) {
            // The device is bound again before each statement runs, since the same statement
            // serves every device.
            sqlite3_bind_int(s, 1, device);
            while (sqlite3_step(s) == SQLITE_ROW) {
                sum += sqlite3_column_int(s, 0) + sqlite3_column_double(s, 1);
                ++rows;
            }
            sqlite3_reset(s);
        }
        if (rows != 2 * kRows / kDevices) throw std::runtime_error("filter found other rows");
        benchmark::DoNotOptimize(sum);
    }
}

std::vector<int> Targets(int count) {
    // The fixed seed gives the ours and SQLite sides, and every run, the same targets. rng() %
    // kRows always names a built row, though a target may repeat.
    std::mt19937 rng(11);
    std::vector<int> targets(static_cast<std::size_t>(count));
    for (int& t : targets) t = static_cast<int>(rng() % kRows);
    return targets;
}

void Locate_Ours(benchmark::State& state, const char* field, int count) {
    BuildFiles();
    auto table = OpenReadings();
    db::TField* nr = table->FieldByName("Nr");
    const std::vector<int> targets = Targets(count);
    // Because Scrambled is a permutation, each Sample or Tag value occurs in exactly one built
    // row, so a correct lookup must land on Nr == target.
    const bool by_sample = std::string(field) == "Sample";
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        for (int target : targets) {
            const std::string value = by_sample ? SampleOf(target) : TagOf(target);
            if (!table->Locate(field, rtl::Variant(value), 0) || nr->AsInteger() != target)
                throw std::runtime_error("locate found the wrong row");
        }
    }
}

// FindKey on the index of Sample (SQLite: the same SELECT as LocateIndexed).
void FindKey_Ours(benchmark::State& state) {
    BuildFiles();
    auto table = OpenReadings();
    // Switching to ISample makes FindKey search Sample values rather than Nr.
    table->SetIndexName("ISample");
    db::TField* nr = table->FieldByName("Nr");
    const std::vector<int> targets = Targets(kIndexedLocates);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        for (int target : targets) {
            if (!table->FindKey({rtl::Variant(SampleOf(target))}) || nr->AsInteger() != target)
                throw std::runtime_error("find key found the wrong row");
        }
    }
}

void Locate_SQLite(benchmark::State& state, const char* field, int count) {
    BuildFiles();
    Statement select(std::string("SELECT Nr FROM Readings WHERE ") + field + " = ? LIMIT 1");
    const std::vector<int> targets = Targets(count);
    const bool by_sample = std::string(field) == "Sample";
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        for (int target : targets) {
            const std::string value = by_sample ? SampleOf(target) : TagOf(target);
            // The value is rebound for each target; TRANSIENT copies it before the local string
            // goes away.
            sqlite3_bind_text(select.get(), 1, value.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(select.get()) != SQLITE_ROW ||
                sqlite3_column_int(select.get(), 0) != target)
                throw std::runtime_error("select found the wrong row");
            // The reset runs only after a match; a wrong row throws before it.
            sqlite3_reset(select.get());
        }
    }
}

// New readings get numbers above the built ones, on each side separately.
void PostFlush_Ours(benchmark::State& state) {
    BuildFiles();
    auto database = MakeDatabase("Post", OursPostPath());
    database->Open();
    auto table = MakeTable("Post", "Readings");
    table->SetIndexName("PK");
    table->Open();
    OursFields fields(*table);
    // The counter is static, so it survives the repeated calls the benchmark library makes to this
    // function. Later calls keep appending numbers above those already in the post copy instead of
    // reusing a primary key.
    static int next = kRows;
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        for (int i = 0; i < kPosts; ++i) {
            database->StartTransaction();
            table->Append();
            fields.Set(next++);
            table->Post();
            database->Commit(true);
        }
    }
    table->Close();
    database->Close();
}

void PostFlush_SQLite(benchmark::State& state) {
    BuildFiles();
    // A connection of its own on the post copy for the current mode, closed when the function
    // returns.
    Peer post(PeerPostPath());
    sqlite3* db = post.db();
    // BEGIN, INSERT and COMMIT are each prepared once, then stepped and reset for every reading.
    Statement begin("BEGIN", db);
    Statement insert(kInsert, db);
    Statement commit("COMMIT", db);
    // One counter per locking mode, because each mode appends to its own post file, so each file's
    // numbers start at kRows.
    static int next[2] = {kRows, kRows};
    int& next_nr = next[bench_support::PeerExclusive() ? 1 : 0];
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        for (int i = 0; i < kPosts; ++i) {
            Check(sqlite3_step(begin.get()), db);
            sqlite3_reset(begin.get());
            BindReading(insert.get(), next_nr++);
            Check(sqlite3_step(insert.get()), db);
            sqlite3_reset(insert.get());
            Check(sqlite3_step(commit.get()), db);
            sqlite3_reset(commit.get());
        }
    }
}

// The names passed to pair in Register, in the order the final table prints them.
const char* const kOperations[] = {
    "Open", "Scroll", "Filter", "LocateIndexed", "LocateUnindexed", "FindKey", "PostFlush"};

void Register() {
    const auto pair = bench_support::RegisterOursAndPeer;
    pair("Open", Open_Ours, Open_SQLite, 20);
    pair("Scroll", Scroll_Ours, Scroll_SQLite, 2);
    pair("Filter", Filter_Ours, Filter_SQLite, 10);
    pair(
        "LocateIndexed", [](benchmark::State& s) { Locate_Ours(s, "Sample", kIndexedLocates); },
        [](benchmark::State& s) { Locate_SQLite(s, "Sample", kIndexedLocates); }, 2);
    pair(
        "LocateUnindexed", [](benchmark::State& s) { Locate_Ours(s, "Tag", kUnindexedLocates); },
        [](benchmark::State& s) { Locate_SQLite(s, "Tag", kUnindexedLocates); }, 2);
    // The SQLite side of FindKey is the same Sample lookup as LocateIndexed.
    pair(
        "FindKey", FindKey_Ours,
        [](benchmark::State& s) { Locate_SQLite(s, "Sample", kIndexedLocates); }, 2);
    pair("PostFlush", PostFlush_Ours, PostFlush_SQLite, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Registration has to come before Initialize, so that the benchmark filter flags can select
    // among the registered benchmarks.
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed after all runs, from the medians the reporter collected.
    reporter.PrintOursVersusPeer(kOperations);
    benchmark::Shutdown();
    // The shared database is closed while the engine is still up; ShutdownEngine pairs with the
    // StartupEngine call made in BuildFiles.
    ours_database.reset();
    zeb::ShutdownEngine();
    // Removing the folder deletes every built file and copy, so the next process builds them
    // again.
    std::filesystem::remove_all(Folder());
    return 0;
}
