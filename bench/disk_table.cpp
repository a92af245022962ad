// The disk engine beside SQLite (Debian's library), one run, on the same rows:
// a reading of 20 fields (series, number, 12 floats, 4 integers, a date and a
// short text) with an index on the number (key) and one on the series.
//   - AppendFlush: 200 rows, one commit each, synced (ours: the rollback
//     journal and its folder, the WriteState 1 header, the pages and the
//     WriteState 2 header; SQLite: DELETE journal, synchronous FULL);
//   - AppendNoFlush: 2 000 rows, one commit each, not synced (ours: the
//     journal is still written and removed; SQLite: synchronous OFF);
//   - both Append cases also run ours on a file opened exclusively
//     ("_OursExcl"), beside SQLite's exclusive locking mode: the like for
//     like pair. The station opens its file single-user but shared
//     ("_Ours"), which pays the header lock and the header read per commit;
//   - AppendToFilled: as AppendNoFlush, on the file of Lookup (20 000 rows,
//     the pages in the cache), ours opened exclusively ("_OursExcl"): a
//     commit's cost does not grow with what the cache holds;
//   - Bulk: 100 000 rows in one transaction;
//   - Lookup: 2 000 point lookups by key in a table of 20 000 rows;
//   - Series: every row of one series (200 rows) read through the series index;
//   - DeleteSeries: the rows of one series deleted in one transaction (put
//     back untimed), also ours opened exclusively ("_OursExcl");
//   - TableBulk: 100 000 and 1 000 000 rows through the table component
//     (TZEBTable) in one transaction beside SQLite's prepared INSERT, each
//     side in a child process of its own so that its peak memory (VmHWM) is
//     its own, and its CPU time (user + system) beside SQLite exclusive's;
//     printed after the ratios (BENCH_TABLE_BULK_ROWS=n: that
//     size only).
// Both sides write files in the same temporary folder. Prints the median
// times side by side and the ratios ours / SQLite.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bench/support/child_process.h"
#include "bench/support/median_reporter.h"
#include "bench/support/peer_support.h"
#include "bench/support/resource_use.h"
#include "engine/core/byte_order.h"
#include "engine/core/null_bitmap.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/tables/index.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_manager.h"
#include "platform/dataset/field.h"
#include "platform/dataset/index_defs.h"
#include "tests/support/engine/fake_cursor.h"
#include "tests/support/engine/test_database.h"

namespace {

using bench_support::Check;

// Fields() lays a row out as Serie (0), Nr (1), the floats F0 to F11 (2 to 13), the integers I0 to
// I3 (14 to 17), Datum (18) and Text (19). Fill, Lookup and Series address the fields by these
// positions, so changing either count shifts every index derived from them.
constexpr int kFloats = 12;
constexpr int kInts = 4;
// A row's series is its number divided by this. The 20 000-row table therefore holds series 0 to
// 99 of 200 rows each, which Series and DeleteSeries rely on.
constexpr int kSeriesRows = 200;
constexpr int kTableRows = 20000;
constexpr int kLookups = 2000;

// The function-local static calls ScratchFolder once. Every engine's file, both sides and the
// final remove_all in main then share the same folder.
std::string Folder() {
    static const std::string folder = bench_support::ScratchFolder("bench_disk_table");
    return folder;
}

// One row as plain values. Both engines are fed the same Reading, so they store identical data.
struct Reading {
    std::int32_t serie;
    std::int32_t nr;
    double values[kFloats];
    std::int32_t ints[kInts];
    std::int32_t date;
    // Twenty characters plus the terminator, matching the width of the Text field.
    char text[21];
};

// Every value derives from nr alone, so a row can be rebuilt and checked anywhere. For nr = 4321:
// serie 21, values[0] 1080.25, ints[0] 12963, date 738004 and text "Probe 413" (4321 % 977 = 413).
Reading MakeReading(std::int32_t nr) {
    Reading r{};
    r.serie = nr / kSeriesRows;
    r.nr = nr;
    for (int i = 0; i < kFloats; ++i) r.values[i] = nr * 0.25 + i;
    for (int i = 0; i < kInts; ++i) r.ints[i] = nr * 3 + i;
    r.date = 738000 + nr / 1000;
    // nr % 977 has at most three digits, so the text is never longer than nine characters and is
    // never cut off.
    std::snprintf(r.text, sizeof r.text, "Probe %d", nr % 977);
    return r;
}

// ---- Ours ------------------------------------------------------------------------------------

std::vector<testing_support::FakeField> Fields() {
    // The order here is the buffer order Fill writes by position. Serie and Nr must stay first,
    // and Text must stay last.
    std::vector<testing_support::FakeField> fields = {{"Serie", zeb::TZEBDataType::Integer},
                                                      {"Nr", zeb::TZEBDataType::Integer}};
    for (int i = 0; i < kFloats; ++i)
        fields.push_back({"F" + std::to_string(i), zeb::TZEBDataType::Float});
    for (int i = 0; i < kInts; ++i)
        fields.push_back({"I" + std::to_string(i), zeb::TZEBDataType::Integer});
    fields.push_back({"Datum", zeb::TZEBDataType::Date});
    fields.push_back({"Text", zeb::TZEBDataType::String, 20});
    return fields;
}

// Owns a fresh .zeb file holding the table Werte with two indexes. It keeps one cursor connected
// and reuses one record buffer for every insert, seek and field read.
class Ours {
  public:
    explicit Ours(const std::string& name, bool exclusive = false)
        : path_(Folder() + "/" + name + ".zeb"), cursor_(Fields()) {
        // Any file left from an earlier run is removed, so CreateTable starts on an empty
        // database.
        std::filesystem::remove(path_);
        zeb::TZEBDiskDatabaseData creator;
        creator.FileName = path_;
        creator.Open();
        data_.FileName = path_;
        session_.MultiUser = false;
        // Stays false unless the caller passes true. The _OursExcl cases pass it through the
        // Options of Append, AppendToFilled and DeleteSeries.
        session_.Exclusive = exclusive;
        data_.Connect(session_);
        cursor_.TableName = "Werte";
        cursor_.Session = &session_;
        zeb::TZEBIndexDefs indexes;
        // NrIdx is defined first and SerieIdx second. The object ids read back below depend on
        // this order: [0] is the key index and [1] is the series index.
        auto& key = indexes.AddIndexDef();
        key.SetName("NrIdx");
        key.Unique = true;
        key.SetColumnCount(1);
        key.GetColumn(0).FieldName = "Nr";
        auto& serie = indexes.AddIndexDef();
        serie.SetName("SerieIdx");
        serie.SetColumnCount(1);
        serie.GetColumn(0).FieldName = "Serie";
        // The table data used for CreateTable is released with FreeIfUnused. It is then fetched
        // again, and only that second object is kept in table_ and connected to the cursor.
        auto* creating = static_cast<zeb::TZEBDiskTableData*>(data_.GetTableData(cursor_));
        creating->CreateTable(cursor_, *cursor_.FieldDefs, indexes, zeb::TZEBConstraintDefs());
        creating->FreeIfUnused();
        table_ = static_cast<zeb::TZEBDiskTableData*>(data_.GetTableData(cursor_));
        table_->ConnectCursor(&cursor_);
        // The single buffer shared by Fill, Seek, Field and the cursor. It stays valid for the
        // whole life of the object.
        record_ = cursor_.NewRecord();
        key_id_ = table_->IndexManager()->IndexDefs()[0].ObjectID;
        serie_id_ = table_->IndexManager()->IndexDefs()[1].ObjectID;
    }
    ~Ours() {
        // The cursor is disconnected before the table data is freed and the session disconnected.
        // Only then is the file removed.
        table_->DisconnectCursor(&cursor_);
        table_->FreeIfUnused();
        data_.Disconnect(session_);
        std::filesystem::remove(path_);
    }
    void SetFlush(bool flush) { data_.DiskPageManager()->SetFlushOnCommit(flush); }
    void Begin() { session_.StartTransaction(); }
    // After the data commit, the session's transaction flag is cleared here, so a later Begin can
    // start a new transaction.
    void Commit() {
        data_.Commit(0, false);
        session_.InTransaction = false;
    }
    void Fill(const Reading& r) {
        const zeb::TZEBFieldDefs& f = table_->FieldDefs();
        // Each field is written at the BufferOffset the table reports for it. Integers go through
        // StoreI32, and the floats are copied as their eight raw bytes.
        auto* b = static_cast<std::uint8_t*>(record_);
        zeb::StoreI32(b + f[0].BufferOffset, r.serie);
        zeb::StoreI32(b + f[1].BufferOffset, r.nr);
        for (int i = 0; i < kFloats; ++i) std::memcpy(b + f[2 + i].BufferOffset, &r.values[i], 8);
        for (int i = 0; i < kInts; ++i)
            zeb::StoreI32(b + f[2 + kFloats + i].BufferOffset, r.ints[i]);
        zeb::StoreI32(b + f[2 + kFloats + kInts].BufferOffset, r.date);
        // The whole 21-byte slot is zeroed before the shorter text is copied without its
        // terminator. A longer text left from the previous row can then leave no trailing
        // characters.
        std::memset(b + f[3 + kFloats + kInts].BufferOffset, 0, 21);
        std::memcpy(b + f[3 + kFloats + kInts].BufferOffset, r.text, std::strlen(r.text));
        // Every field of the buffer, GetCount in all, gets its bit set to false before the insert.
        for (int i = 0; i < f.GetCount(); ++i) zeb::SetBufferBit(false, i, record_);
    }
    // No Begin is called here. The Append cases therefore insert each row outside an explicit
    // transaction, while Bulk and Filled wrap many Inserts in one.
    void Insert(const Reading& r) {
        Fill(r);
        cursor_.CurrentRecordBuffer = record_;
        table_->InsertRecord(cursor_);
    }
    // The first record whose field in the index is above `below`.
    bool Seek(std::int32_t index_id, std::int32_t field, std::int32_t below) {
        const zeb::TZEBFieldDefs& f = table_->FieldDefs();
        // The search key is written into the key field of the shared buffer. On success that
        // buffer holds the found record, which Field then reads.
        zeb::StoreI32(static_cast<std::uint8_t*>(record_) + f[field].BufferOffset, below);
        nav_ = {};
        nav_.Mode = zeb::TZEBGetMode::Next;
        nav_.IndexId = index_id;
        nav_.RecordBuffer = record_;
        // The key is set to `below` and the record id to its highest value. The next entry in
        // index order is then the first one whose key is greater than `below`.
        nav_.RecordId = zeb::TZEBRecordID{0x7fffffff, 0xffff};
        table_->IndexManager()->GetIndex(index_id).GetRecordNearKey(
            0, nav_, table_->RecordManager()->GetChangeCounter(), nullptr);
        return nav_.Result == zeb::TZEBNavigationResult::Found;
    }
    // Reads an integer field from the shared buffer. It is meaningful only after a Seek or step
    // that returned Found, and only for integer fields.
    std::int32_t Field(std::int32_t field) const {
        return zeb::LoadI32(static_cast<const std::uint8_t*>(record_) +
                            table_->FieldDefs()[field].BufferOffset);
    }
    std::int32_t Lookup(std::int32_t nr) {
        // Seeking above nr - 1 lands on nr itself when it exists, and field 2 + kFloats is I0. For
        // nr = 4321 it returns 12963. When nr is missing, the next higher row's I0 is returned,
        // and -1 only when nothing lies above.
        return Seek(key_id_, 1, nr - 1) ? Field(2 + kFloats) : -1;
    }
    // Record ids of one series through its index.
    std::vector<zeb::TZEBRecordID> Series(std::int32_t serie) {
        std::vector<zeb::TZEBRecordID> ids;
        if (!Seek(serie_id_, 0, serie - 1)) return ids;
        while (nav_.Result == zeb::TZEBNavigationResult::Found && Field(0) == serie) {
            ids.push_back(nav_.RecordId);
            nav_.Mode = zeb::TZEBGetMode::Next;
            table_->IndexManager()->GetIndex(serie_id_).GetRecord(
                0, nav_, table_->RecordManager()->GetChangeCounter(), nullptr);
        }
        return ids;
    }
    // All record ids of the series are collected before the first delete. All the deletes then
    // happen inside one Begin and Commit.
    void DeleteSeries(std::int32_t serie) {
        Begin();
        for (const zeb::TZEBRecordID& id : Series(serie)) {
            // The cursor stands on the record it deletes, as a dataset's does.
            cursor_.CurrentRecordID = id;
            // Clearing Bof and Eof marks the cursor as standing on a record, not at either end.
            cursor_.Bof = false;
            cursor_.Eof = false;
            cursor_.CurrentRecordBuffer = record_;
            table_->DeleteRecord(cursor_);
        }
        Commit();
    }

  private:
    std::string path_;
    zeb::TZEBDiskDatabaseData data_;
    testing_support::TestSession session_;
    testing_support::FakeCursor cursor_;
    // Not owned through a smart pointer. The destructor hands it back with DisconnectCursor and
    // FreeIfUnused.
    zeb::TZEBDiskTableData* table_ = nullptr;
    void* record_ = nullptr;
    std::int32_t key_id_ = -1;
    std::int32_t serie_id_ = -1;
    // Shared by Seek and the stepping in Series. The stepping continues from the position Seek
    // left in it.
    zeb::TZEBRecordNavigation nav_;
};

// ---- SQLite ----------------------------------------------------------------------------------

class Peer {
  public:
    // Each peer gets a file of its own, named through PeerFile, which is removed first so the
    // schema is created fresh.
    explicit Peer(const std::string& name) : path_(Folder() + "/" + bench_support::PeerFile(name)) {
        std::filesystem::remove(path_);
        db_ = bench_support::OpenPeerFile(path_);
        // The rollback journal is a separate file that is deleted at each commit, the mode matched
        // against ours.
        Exec("PRAGMA journal_mode=DELETE");
        std::string sql = "CREATE TABLE Werte(Serie INTEGER, Nr INTEGER";
        for (int i = 0; i < kFloats; ++i) sql += ", F" + std::to_string(i) + " REAL";
        for (int i = 0; i < kInts; ++i) sql += ", I" + std::to_string(i) + " INTEGER";
        sql += ", Datum INTEGER, Text TEXT)";
        Exec(sql);
        Exec("CREATE UNIQUE INDEX NrIdx ON Werte(Nr)");
        Exec("CREATE INDEX SerieIdx ON Werte(Serie)");
        std::string insert = "INSERT INTO Werte VALUES(?";
        // One placeholder in the literal plus nineteen from the loop gives twenty, one for each
        // column of Werte.
        for (int i = 1; i < 2 + kFloats + kInts + 2; ++i) insert += ",?";
        insert += ")";
        // All four statements are prepared once and then reused with bind, step and reset. The
        // destructor finalizes them before closing the connection.
        Check(sqlite3_prepare_v2(db_, insert.c_str(), -1, &insert_, nullptr), db_);
        Check(sqlite3_prepare_v2(db_, "SELECT I0 FROM Werte WHERE Nr=?", -1, &lookup_, nullptr),
              db_);
        Check(sqlite3_prepare_v2(db_, "SELECT * FROM Werte WHERE Serie=?", -1, &series_, nullptr),
              db_);
        Check(sqlite3_prepare_v2(db_, "DELETE FROM Werte WHERE Serie=?", -1, &delete_, nullptr),
              db_);
    }
    ~Peer() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(lookup_);
        sqlite3_finalize(series_);
        sqlite3_finalize(delete_);
        sqlite3_close(db_);
        std::filesystem::remove(path_);
    }
    void SetFlush(bool flush) {
        // FULL syncs at each commit and OFF leaves syncing to the system. Append and Filled choose
        // between them through this call.
        Exec(flush ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    }
    void Exec(const std::string& sql) {
        Check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), db_);
    }
    void Insert(const Reading& r) {
        // The bindings follow the column order of CREATE TABLE. Each call rebinds all twenty, so
        // nothing from the previous row remains.
        int c = 1;
        sqlite3_bind_int(insert_, c++, r.serie);
        sqlite3_bind_int(insert_, c++, r.nr);
        for (double v : r.values) sqlite3_bind_double(insert_, c++, v);
        for (std::int32_t v : r.ints) sqlite3_bind_int(insert_, c++, v);
        sqlite3_bind_int(insert_, c++, r.date);
        // SQLITE_STATIC is enough because the statement is reset before this call returns, while
        // r, and with it r.text, is still alive.
        sqlite3_bind_text(insert_, c++, r.text, -1, SQLITE_STATIC);
        Check(sqlite3_step(insert_), db_);
        sqlite3_reset(insert_);
    }
    std::int32_t Lookup(std::int32_t nr) {
        sqlite3_bind_int(lookup_, 1, nr);
        const int rc = sqlite3_step(lookup_);
        // Returns -1 when no row has that number, so a missing key shows up as a wrong value.
        const std::int32_t value = rc == SQLITE_ROW ? sqlite3_column_int(lookup_, 0) : -1;
        sqlite3_reset(lookup_);
        return value;
    }
    int Series(std::int32_t serie) {
        sqlite3_bind_int(series_, 1, serie);
        int n = 0;
        while (sqlite3_step(series_) == SQLITE_ROW) {
            // Column 5 is F3. Reading it makes each row's data actually fetched, and DoNotOptimize
            // keeps that read.
            benchmark::DoNotOptimize(sqlite3_column_double(series_, 5));
            ++n;
        }
        sqlite3_reset(series_);
        return n;
    }
    void DeleteSeries(std::int32_t serie) {
        sqlite3_bind_int(delete_, 1, serie);
        // With no Begin around it, this single statement runs as a transaction of its own in
        // SQLite's autocommit mode.
        Check(sqlite3_step(delete_), db_);
        sqlite3_reset(delete_);
    }

  private:
    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* lookup_ = nullptr;
    sqlite3_stmt* series_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
};

// ---- Benchmarks ------------------------------------------------------------------------------

// The commits alone, in a function of their own so that an instruction
// profile counts them without the file's creation:
//   valgrind --tool=callgrind --toggle-collect='*AppendRows*'
//     bench_disk_table --benchmark_filter=AppendNoFlush_Ours
// and its instructions divided by the rows are those of one commit.
template <typename Engine>
[[gnu::noinline]] void AppendRows(Engine& engine, int rows) {
    // The rows are numbered 0 to rows - 1 on a fresh file, so the unique Nr index never meets a
    // duplicate.
    for (int i = 0; i < rows; ++i) engine.Insert(MakeReading(i));
}

template <typename Engine, typename... Options>
void Append(benchmark::State& state, bool flush, int rows, Options... options) {
    // Kept for the whole loop, so its count covers every iteration.
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        // Creating the engine and its file, setting the sync mode and later destroying it all
        // happen while timing is paused. Only AppendRows is measured.
        state.PauseTiming();
        auto engine = std::make_unique<Engine>("append", options...);
        engine->SetFlush(flush);
        state.ResumeTiming();
        AppendRows(*engine, rows);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}

// These overloads let the templates open and close a transaction on either engine with one call.
void Begin(Ours& ours) {
    ours.Begin();
}
void Begin(Peer& peer) {
    peer.Exec("BEGIN");
}
void Commit(Ours& ours) {
    ours.Commit();
}
void Commit(Peer& peer) {
    peer.Exec("COMMIT");
}

template <typename Engine>
void Bulk(benchmark::State& state) {
    // One transaction of 100 000 rows without sync. Begin and Commit are inside the timed part.
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Engine>("bulk");
        engine->SetFlush(false);
        state.ResumeTiming();
        Begin(*engine);
        for (int i = 0; i < 100000; ++i) engine->Insert(MakeReading(i));
        Commit(*engine);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}

template <typename Engine, typename... Options>
std::unique_ptr<Engine> Filled(const char* name, Options... options) {
    // Fills 20 000 rows, serie 0 to 99, in one unsynced transaction. The sync setting stays off
    // for whatever the caller does next.
    auto engine = std::make_unique<Engine>(name, options...);
    engine->SetFlush(false);
    Begin(*engine);
    for (int i = 0; i < kTableRows; ++i) engine->Insert(MakeReading(i));
    Commit(*engine);
    return engine;
}

template <typename Engine, typename... Options>
void AppendToFilled(benchmark::State& state, Options... options) {
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        state.PauseTiming();
        // A freshly filled file for each iteration, built while timing is paused.
        auto engine = Filled<Engine>("append_filled", options...);
        state.ResumeTiming();
        // These rows are numbered from 20 000 up to 21 999, above those already in the table, so
        // NrIdx gets no duplicate.
        for (int i = 0; i < 2000; ++i) engine->Insert(MakeReading(kTableRows + i));
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}

template <typename Engine>
void Lookup(benchmark::State& state) {
    auto engine = Filled<Engine>("lookup");
    // The fixed seed gives both sides the same 2 000 keys. Every key lies in 0 to 19 999, so every
    // lookup must hit.
    std::mt19937 rng(5);
    std::vector<std::int32_t> keys(kLookups);
    for (auto& k : keys) k = static_cast<std::int32_t>(rng() % kTableRows);
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        for (std::int32_t k : keys) {
            const std::int32_t v = engine->Lookup(k);
            // I0 is nr * 3, so this catches both a missing row and a wrong one.
            if (v != k * 3) throw std::runtime_error("lookup found the wrong row");
        }
    }
}

// These overloads give the Series benchmark one count for either side: record ids for ours and
// stepped rows for SQLite.
int SeriesCount(Ours& ours, std::int32_t serie) {
    return static_cast<int>(ours.Series(serie).size());
}
int SeriesCount(Peer& peer, std::int32_t serie) {
    return peer.Series(serie);
}

template <typename Engine>
void Series(benchmark::State& state) {
    auto engine = Filled<Engine>("series");
    std::int32_t serie = 0;
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        if (SeriesCount(*engine, serie) != kSeriesRows)
            throw std::runtime_error("series incomplete");
        // Stepping by 7 modulo 100 visits all 100 series before repeating, since 7 and 100 share
        // no factor. For example, 98 is followed by 5.
        serie = (serie + 7) % (kTableRows / kSeriesRows);
    }
}

// The delete alone, in a function of its own for an instruction profile:
//   valgrind --tool=callgrind --toggle-collect='*DeleteSeriesRows*'
//     bench_disk_table --benchmark_filter=DeleteSeries_OursExcl
template <typename Engine>
[[gnu::noinline]] void DeleteSeriesRows(Engine& engine, std::int32_t serie) {
    engine.DeleteSeries(serie);
}

// Series 42, rows 8400 to 8599, is deleted in the timed part. It is then reinserted in one untimed
// transaction, so every iteration deletes the same 200 rows.
template <typename Engine, typename... Options>
void DeleteSeries(benchmark::State& state, Options... options) {
    auto engine = Filled<Engine>("delete", options...);
    const std::int32_t serie = 42;
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        DeleteSeriesRows(*engine, serie);
        state.PauseTiming();
        Begin(*engine);
        for (int i = 0; i < kSeriesRows; ++i) engine->Insert(MakeReading(serie * kSeriesRows + i));
        Commit(*engine);
        state.ResumeTiming();
    }
}

// The names whose Ours and SQLite medians are printed side by side after the run.
const char* const kOperations[] = {"AppendFlush", "AppendNoFlush", "AppendToFilled", "Bulk",
                                   "Lookup",      "Series",        "DeleteSeries"};

void Register() {
    // Each pair registers both sides of one case. The iteration counts here (1 for the Append
    // cases, 5 for DeleteSeries) must match the names that PrintExclusivePairs builds.
    const auto pair = bench_support::RegisterOursAndPeer;
    pair(
        "AppendFlush", [](benchmark::State& s) { Append<Ours>(s, true, 200); },
        [](benchmark::State& s) { Append<Peer>(s, true, 200); }, 1);
    pair(
        "AppendNoFlush", [](benchmark::State& s) { Append<Ours>(s, false, 2000); },
        [](benchmark::State& s) { Append<Peer>(s, false, 2000); }, 1);
    // Ours opened exclusively, on the same rows.
    for (const auto& [name, flush, rows] :
         {std::tuple{"AppendFlush_OursExcl", true, 200}, {"AppendNoFlush_OursExcl", false, 2000}}) {
        benchmark::RegisterBenchmark(name,
                                     [flush = flush, rows = rows](benchmark::State& s) {
                                         Append<Ours>(s, flush, rows, true);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    }
    pair(
        "AppendToFilled", [](benchmark::State& s) { AppendToFilled<Ours>(s); },
        [](benchmark::State& s) { AppendToFilled<Peer>(s); }, 1);
    benchmark::RegisterBenchmark("AppendToFilled_OursExcl",
                                 [](benchmark::State& s) { AppendToFilled<Ours>(s, true); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    pair(
        "Bulk", [](benchmark::State& s) { Bulk<Ours>(s); },
        [](benchmark::State& s) { Bulk<Peer>(s); }, 1);
    pair(
        "Lookup", [](benchmark::State& s) { Lookup<Ours>(s); },
        [](benchmark::State& s) { Lookup<Peer>(s); }, 5);
    pair(
        "Series", [](benchmark::State& s) { Series<Ours>(s); },
        [](benchmark::State& s) { Series<Peer>(s); }, 50);
    pair(
        "DeleteSeries", [](benchmark::State& s) { DeleteSeries<Ours>(s); },
        [](benchmark::State& s) { DeleteSeries<Peer>(s); }, 5);
    benchmark::RegisterBenchmark("DeleteSeries_OursExcl",
                                 [](benchmark::State& s) { DeleteSeries<Ours>(s, true); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5)
        ->UseRealTime();
}

}  // namespace

// ---- A transaction of many rows through the table component ---------------------------------

struct BulkRun {
    // Wall time of the work alone, measured inside the child.
    double seconds = 0;
    // User and system time of the child: steadier than the wall time when
    // other work shares the machine.
    double cpu_seconds = 0;
    // The system's part of it: file calls and page-cache work.
    double system_seconds = 0;
    // The child's peak resident memory in KiB, as PeakKiB reports it.
    long peak_kib = 0;
};

double Seconds(const timeval& t) {
    // For example, 2 seconds and 500 000 microseconds give 2.5.
    return t.tv_sec + t.tv_usec * 1e-6;
}

double CpuSeconds() {
    rusage usage{};
    // RUSAGE_SELF counts only the calling process. InChild takes the difference around the work,
    // so the child's start is not counted.
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double SystemSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_stime);
}

// Builds an exclusive database with a seven-field table, a primary key on Nr and an index on
// Serie. It appends rows numbered 0 to rows - 1 in one transaction, then closes and removes the
// file.
void TableBulkOurs(int rows) {
    const std::string path = Folder() + "/table_bulk.zeb";
    std::filesystem::remove(path);
    auto database = std::make_unique<zeb::TZEBDatabase>();
    database->SetName("Bulk");
    database->SetDatabaseName("Bulk");
    database->SetDatabaseFileName(path);
    database->SilentMode = true;
    database->Exclusive = true;
    database->CreateDatabase();
    database->Open();
    auto table = std::make_unique<zeb::TZEBTable>();
    table->SetDatabaseName("Bulk");
    table->SetTableName("Werte");
    table->FieldDefs().Add("Nr", db::TFieldType::ftInteger, 0, true);
    table->FieldDefs().Add("Serie", db::TFieldType::ftInteger);
    for (int i = 0; i < 4; ++i)
        table->FieldDefs().Add("F" + std::to_string(i), db::TFieldType::ftFloat);
    table->FieldDefs().Add("Text", db::TFieldType::ftString, 20);
    // The SQLite side mirrors this with INTEGER PRIMARY KEY on Nr and the ISerie index.
    table->IndexDefs().Add("PK", "Nr", db::Option(db::TIndexOption::ixPrimary));
    table->IndexDefs().Add("ISerie", "Serie");
    table->CreateTable();
    table->Open();
    std::vector<db::TField*> fields;
    for (const char* name : {"Nr", "Serie", "F0", "F1", "F2", "F3", "Text"})
        fields.push_back(table->FieldByName(name));
    database->StartTransaction();
    for (int i = 0; i < rows; ++i) {
        table->Append();
        fields[0]->SetAsInteger(i);
        fields[1]->SetAsInteger(i / kSeriesRows);
        for (int f = 0; f < 4; ++f) fields[2 + f]->SetAsFloat(i * 0.25 + f);
        fields[6]->SetAsString("Probe " + std::to_string(i % 977));
        table->Post();
    }
    database->Commit(true);
    // The table is closed and destroyed before its database is closed.
    table->Close();
    table.reset();
    database->Close();
    std::filesystem::remove(path);
}

// The SQLite counterpart of TableBulkOurs: the same seven columns, keys and values, synced with
// FULL. It is optionally run in exclusive locking mode.
void TableBulkPeer(int rows, bool exclusive) {
    const std::string path = Folder() + "/table_bulk.sqlite";
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    bench_support::Exec(db, "PRAGMA synchronous=FULL");
    // Set before the first write, so the lock, once taken, is held for the whole connection.
    if (exclusive) bench_support::Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
    bench_support::Exec(db,
                        "CREATE TABLE Werte (Nr INTEGER PRIMARY KEY, Serie INTEGER, F0 REAL, F1 "
                        "REAL, F2 REAL, F3 REAL, Text TEXT)");
    bench_support::Exec(db, "CREATE INDEX ISerie ON Werte (Serie)");
    bench_support::Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO Werte VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &insert,
                             nullptr),
          db);
    for (int i = 0; i < rows; ++i) {
        const std::string text = "Probe " + std::to_string(i % 977);
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_int(insert, 2, i / kSeriesRows);
        for (int f = 0; f < 4; ++f) sqlite3_bind_double(insert, 3 + f, i * 0.25 + f);
        // SQLITE_TRANSIENT makes SQLite take its own copy, because text is destroyed at the end of
        // each pass through the loop.
        sqlite3_bind_text(insert, 7, text.c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench_support::Exec(db, "COMMIT");
    sqlite3_close(db);
    std::filesystem::remove(path);
}

// Runs the work in a child process: its time and its own peak memory.
template <typename Work>
BulkRun InChild(Work work) {
    // The clock and CPU counters start inside the child, so the fork and the transfer of the
    // result are not counted.
    return bench_support::RunInChild<BulkRun>([&] {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = CpuSeconds();
        const double system_start = SystemSeconds();
        work();
        BulkRun run;
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.cpu_seconds = CpuSeconds() - cpu_start;
        run.system_seconds = SystemSeconds() - system_start;
        run.peak_kib = bench_support::PeakKiB();
        return run;
    });
}

// Runs three children per size: ours, SQLite and SQLite exclusive. Wall and memory are compared
// with both SQLite runs, but CPU and system time only with the exclusive one. For example, ours
// 1200 ms against exclusive 800 ms prints a ratio x of 1.50.
void PrintTableBulk() {
    std::printf("\nRows through the table component in one transaction (child processes)\n");
    std::printf("%10s %10s %10s %10s %10s %8s %8s %10s %10s %10s %10s %10s %8s %10s %10s\n", "rows",
                "ours ms", "SQLite", "SQLite x", "ratio", "ratio x", "", "ours MB", "SQLite MB",
                "SQLite x", "ours cpu", "SQLite x", "cpu x", "ours sys", "SQLite x");
    // BENCH_TABLE_BULK_ROWS=n runs one size only (a profile of a smaller run).
    std::vector<int> sizes = {100000, 1000000};
    // atoi gives 0 for text that is not a number, which then runs zero rows.
    if (const char* rows = std::getenv("BENCH_TABLE_BULK_ROWS")) sizes = {std::atoi(rows)};
    for (const int rows : sizes) {
        const BulkRun ours = InChild([rows] { TableBulkOurs(rows); });
        const BulkRun peer = InChild([rows] { TableBulkPeer(rows, false); });
        const BulkRun exclusive = InChild([rows] { TableBulkPeer(rows, true); });
        std::printf(
            "%10d %10.1f %10.1f %10.1f %10.2f %8.2f %8s %10.1f %10.1f %10.1f %10.1f %10.1f %8.2f "
            "%10.1f %10.1f\n",
            rows, ours.seconds * 1e3, peer.seconds * 1e3, exclusive.seconds * 1e3,
            ours.seconds / peer.seconds, ours.seconds / exclusive.seconds, "",
            ours.peak_kib / 1024.0, peer.peak_kib / 1024.0, exclusive.peak_kib / 1024.0,
            ours.cpu_seconds * 1e3, exclusive.cpu_seconds * 1e3,
            ours.cpu_seconds / exclusive.cpu_seconds, ours.system_seconds * 1e3,
            exclusive.system_seconds * 1e3);
    }
}

// The commit cases and the delete side by side in exclusive locking, wall
// and CPU time (the CPU time includes the system's part: file calls and
// page-cache work).
void PrintExclusivePairs(const bench_support::MedianReporter& reporter) {
    using R = bench_support::MedianReporter;
    std::printf(
        "\nCommits and the delete, ours opened exclusively / SQLite exclusive (medians, ms)\n");
    std::printf("%-16s %10s %10s %7s %10s %10s %7s\n", "", "ours wall", "SQLite", "ratio",
                "ours cpu", "SQLite", "ratio");
    for (const char* op : {"AppendFlush", "AppendNoFlush", "AppendToFilled", "DeleteSeries"}) {
        const std::string iterations =
            std::string("/iterations:") + (op == std::string("DeleteSeries") ? "5" : "1");
        const std::string ours = std::string(op) + "_OursExcl" + iterations + "/real_time";
        const std::string peer = std::string(op) + "_SQLiteExcl" + iterations + "/real_time";
        const double ow = reporter.RealSeconds(ours), pw = reporter.RealSeconds(peer);
        const double oc = reporter.CpuSeconds(ours), pc = reporter.CpuSeconds(peer);
        // A pair is skipped when either wall median reads as zero.
        if (ow == 0 || pw == 0) continue;
        std::printf("%-16s %10.3f %10.3f %7.2f %10.3f %10.3f %7.2f\n", op, ow * 1e3, pw * 1e3,
                    R::Ratio(ow, pw), oc * 1e3, pc * 1e3, R::Ratio(oc, pc));
    }
}

int main(int argc, char** argv) {
    // Before anything else grows this process: the children start from it.
    const bool table_bulk = argc < 2 || std::string(argv[1]).find("TableBulk") != std::string::npos;
    if (table_bulk) PrintTableBulk();
    // Registration, initialization and the measured runs all come after the child processes of
    // PrintTableBulk.
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintOursVersusPeer(kOperations);
    PrintExclusivePairs(reporter);
    benchmark::Shutdown();
    // Runs after every engine has been destroyed and removes the shared scratch folder with
    // anything left in it.
    std::filesystem::remove_all(Folder());
    return 0;
}
