// INSERT, UPDATE and DELETE statements through the query component on a disk
// database, beside SQLite (Debian's library, a file database, prepared
// statements with bound parameters), one run, on the same table of readings
//   WerteStat(MainID (indexed), Nr, Kraft, Weg): 100 samples of 1000 readings.
//   - InsertTx:     100 000 readings, one INSERT ... VALUES with parameters
//                   per reading, all in one transaction;
//   - InsertTxOpen: the same while another dataset holds the table open, as
//                   the application's own datasets do;
//   - InsertCommit: kCommitRows readings, each INSERT committed on its own
//                   (SQLite in autocommit);
//   - UpdateSeries: UPDATE WerteStat SET Kraft = Kraft * 1.01, Weg = Weg + 1
//                   WHERE MainID = :MainID (one sample, 1000 rows);
//   - DeleteSample: DELETE FROM WerteStat WHERE MainID = :MainID (one sample,
//                   1000 rows; each iteration deletes another sample);
//   - SelectSeries: SELECT Nr, Kraft FROM WerteStat WHERE MainID = :MainID,
//                   one prepared query opened for a sample after another and
//                   read to its end (1000 rows each).
// Neither side syncs the file at a commit (SQLite: synchronous OFF, journal
// DELETE), so the commits compare the work and not the disk's flush. Prints
// the median times side by side and the ratios ours / SQLite.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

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
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"

namespace {

using bench_support::Check;
using bench_support::Exec;

constexpr int kSamples = 100;
constexpr int kReadingsPerSample = 1000;
constexpr int kRows = kSamples * kReadingsPerSample;
// A commit per row costs a page write each: fewer rows keep the run short.
constexpr int kCommitRows = 5000;

std::string Folder() {
    static const std::string folder = bench_support::ScratchFolder("bench_sql_dml");
    return folder;
}

double KraftOf(int n) {
    return 100.0 + (n % 997) * 0.25;
}

// ---- Ours ------------------------------------------------------------------------------------

std::unique_ptr<zeb::TZEBDatabase> ours_database;

zeb::TZEBDatabase& OursDatabase() {
    if (!ours_database) {
        const std::string path = Folder() + "/werte.zeb";
        std::filesystem::remove(path);
        ours_database = std::make_unique<zeb::TZEBDatabase>();
        ours_database->SetName("Werte");
        ours_database->SetDatabaseName("Werte");
        ours_database->SetDatabaseFileName(path);
        ours_database->CreateDatabase();
        ours_database->Open();
        zeb::TZEBTable table;
        table.SetDatabaseName("Werte");
        table.SetTableName("WerteStat");
        table.FieldDefs().Add("MainID", db::TFieldType::ftInteger);
        table.FieldDefs().Add("Nr", db::TFieldType::ftInteger);
        table.FieldDefs().Add("Kraft", db::TFieldType::ftFloat);
        table.FieldDefs().Add("Weg", db::TFieldType::ftFloat);
        table.IndexDefs().Add("IMainID", "MainID");
        table.CreateTable();
    }
    return *ours_database;
}

void EmptyOurs() {
    zeb::TZEBTable table;
    table.SetDatabaseName(OursDatabase().DatabaseName());
    table.SetTableName("WerteStat");
    table.EmptyTable();
}

// The 100 000 readings, written through the table component.
void FillOurs() {
    EmptyOurs();
    zeb::TZEBTable table;
    table.SetDatabaseName(OursDatabase().DatabaseName());
    table.SetTableName("WerteStat");
    table.Open();
    db::TField* main_id = table.FieldByName("MainID");
    db::TField* nr = table.FieldByName("Nr");
    db::TField* kraft = table.FieldByName("Kraft");
    db::TField* weg = table.FieldByName("Weg");
    OursDatabase().StartTransaction();
    for (int n = 0; n < kRows; ++n) {
        table.Append();
        main_id->SetAsInteger(n / kReadingsPerSample);
        nr->SetAsInteger(n % kReadingsPerSample);
        kraft->SetAsFloat(KraftOf(n));
        weg->SetAsFloat(n * 0.01);
        table.Post();
    }
    OursDatabase().Commit(false);
}

std::unique_ptr<zeb::TZEBQuery> OursQuery(const std::string& text) {
    auto query = std::make_unique<zeb::TZEBQuery>();
    query->SetDatabaseName(OursDatabase().DatabaseName());
    query->SQL().SetText(text);
    return query;
}

// held_open: another dataset of the application keeps the table open, so
// that each statement finds the table's data open already.
void InsertRows_Ours(benchmark::State& state, int rows, bool one_transaction,
                     bool held_open = false) {
    zeb::TZEBTable holder;
    holder.SetDatabaseName(OursDatabase().DatabaseName());
    holder.SetTableName("WerteStat");
    auto insert =
        OursQuery("INSERT INTO WerteStat (MainID, Nr, Kraft, Weg) VALUES (:M, :N, :K, :W)");
    db::TParams& params = insert->Params();
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        state.PauseTiming();
        holder.Close();
        EmptyOurs();
        if (held_open) holder.Open();
        state.ResumeTiming();
        if (one_transaction) OursDatabase().StartTransaction();
        for (int n = 0; n < rows; ++n) {
            params[0].SetAsInteger(n / kReadingsPerSample);
            params[1].SetAsInteger(n % kReadingsPerSample);
            params[2].SetAsFloat(KraftOf(n));
            params[3].SetAsFloat(n * 0.01);
            insert->ExecSQL();
        }
        if (one_transaction) OursDatabase().Commit(false);
    }
    insert->Disconnect();
    holder.Close();
}

void UpdateSeries_Ours(benchmark::State& state) {
    FillOurs();
    auto update =
        OursQuery("UPDATE WerteStat SET Kraft = Kraft * 1.01, Weg = Weg + 1 WHERE MainID = :M");
    int sample = 0;
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        update->Params()[0].SetAsInteger(sample++ % kSamples);
        update->ExecSQL();
        if (update->RowsAffected() != kReadingsPerSample) throw std::runtime_error("update");
    }
    update->Disconnect();
}

void DeleteSample_Ours(benchmark::State& state) {
    FillOurs();
    auto remove = OursQuery("DELETE FROM WerteStat WHERE MainID = :M");
    int sample = 0;
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        remove->Params()[0].SetAsInteger(sample++);
        remove->ExecSQL();
        if (remove->RowsAffected() != kReadingsPerSample) throw std::runtime_error("delete");
    }
    remove->Disconnect();
}

void SelectSeries_Ours(benchmark::State& state) {
    FillOurs();
    auto select = OursQuery("SELECT Nr, Kraft FROM WerteStat WHERE MainID = :M");
    int sample = 0;
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        select->Params()[0].SetAsInteger(sample++ % kSamples);
        select->Open();
        db::TField* kraft = select->FieldByName("Kraft");
        double sum = 0;
        int rows = 0;
        for (; !select->Eof(); select->Next()) {
            sum += kraft->AsFloat();
            ++rows;
        }
        select->Close();
        if (rows != kReadingsPerSample) throw std::runtime_error("select");
        benchmark::DoNotOptimize(sum);
    }
    select->Disconnect();
}

// ---- SQLite ----------------------------------------------------------------------------------

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
    return statement;
}

// One connection per locking mode, each on a file of its own.
bench_support::PeerConnections peers;

sqlite3* Peer() {
    sqlite3*& peer = peers.Current();
    if (peer == nullptr) {
        const std::string path = Folder() + "/" + bench_support::PeerFile("werte");
        std::filesystem::remove(path);
        peer = bench_support::OpenPeerFile(path);
        Exec(peer, "PRAGMA journal_mode=DELETE");
        Exec(peer, "PRAGMA synchronous=OFF");
        Exec(peer, "CREATE TABLE WerteStat(MainID INTEGER, Nr INTEGER, Kraft REAL, Weg REAL)");
        Exec(peer, "CREATE INDEX IMainID ON WerteStat(MainID)");
    }
    return peer;
}

void InsertRows_SQLite(benchmark::State& state, int rows, bool one_transaction) {
    sqlite3* db = Peer();
    sqlite3_stmt* insert =
        Prepare(db, "INSERT INTO WerteStat (MainID, Nr, Kraft, Weg) VALUES (?, ?, ?, ?)");
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        state.PauseTiming();
        Exec(db, "DELETE FROM WerteStat");
        state.ResumeTiming();
        if (one_transaction) Exec(db, "BEGIN");
        for (int n = 0; n < rows; ++n) {
            sqlite3_bind_int(insert, 1, n / kReadingsPerSample);
            sqlite3_bind_int(insert, 2, n % kReadingsPerSample);
            sqlite3_bind_double(insert, 3, KraftOf(n));
            sqlite3_bind_double(insert, 4, n * 0.01);
            Check(sqlite3_step(insert), db);
            sqlite3_reset(insert);
        }
        if (one_transaction) Exec(db, "COMMIT");
    }
    sqlite3_finalize(insert);
}

void FillPeer() {
    sqlite3* db = Peer();
    Exec(db, "DELETE FROM WerteStat");
    sqlite3_stmt* insert =
        Prepare(db, "INSERT INTO WerteStat (MainID, Nr, Kraft, Weg) VALUES (?, ?, ?, ?)");
    Exec(db, "BEGIN");
    for (int n = 0; n < kRows; ++n) {
        sqlite3_bind_int(insert, 1, n / kReadingsPerSample);
        sqlite3_bind_int(insert, 2, n % kReadingsPerSample);
        sqlite3_bind_double(insert, 3, KraftOf(n));
        sqlite3_bind_double(insert, 4, n * 0.01);
        Check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");
    sqlite3_finalize(insert);
}

void RunPerSample_SQLite(benchmark::State& state, const char* sql, bool wrap) {
    FillPeer();
    sqlite3* db = Peer();
    sqlite3_stmt* statement = Prepare(db, sql);
    int sample = 0;
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        sqlite3_bind_int(statement, 1, wrap ? sample++ % kSamples : sample++);
        Check(sqlite3_step(statement), db);
        sqlite3_reset(statement);
        if (sqlite3_changes(db) != kReadingsPerSample) throw std::runtime_error(sql);
    }
    sqlite3_finalize(statement);
}

void SelectSeries_SQLite(benchmark::State& state) {
    FillPeer();
    sqlite3* db = Peer();
    sqlite3_stmt* select = Prepare(db, "SELECT Nr, Kraft FROM WerteStat WHERE MainID = ?");
    int sample = 0;
    const bench_support::CountResources resources(state);
    for (auto _ : state) {
        sqlite3_bind_int(select, 1, sample++ % kSamples);
        double sum = 0;
        int rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_double(select, 1);
            ++rows;
        }
        sqlite3_reset(select);
        if (rows != kReadingsPerSample) throw std::runtime_error("select");
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(select);
}

const char* const kOperations[] = {"InsertTx",     "InsertTxOpen", "InsertCommit",
                                   "UpdateSeries", "DeleteSample", "SelectSeries"};

void Register() {
    const auto pair = bench_support::RegisterOursAndPeer;
    pair(
        "InsertTx", [](benchmark::State& s) { InsertRows_Ours(s, kRows, true); },
        [](benchmark::State& s) { InsertRows_SQLite(s, kRows, true); }, 1);
    pair(
        "InsertTxOpen", [](benchmark::State& s) { InsertRows_Ours(s, kRows, true, true); },
        [](benchmark::State& s) { InsertRows_SQLite(s, kRows, true); }, 1);
    pair(
        "InsertCommit", [](benchmark::State& s) { InsertRows_Ours(s, kCommitRows, false); },
        [](benchmark::State& s) { InsertRows_SQLite(s, kCommitRows, false); }, 1);
    pair(
        "UpdateSeries", UpdateSeries_Ours,
        [](benchmark::State& s) {
            RunPerSample_SQLite(
                s, "UPDATE WerteStat SET Kraft = Kraft * 1.01, Weg = Weg + 1 WHERE MainID = ?",
                true);
        },
        10);
    // Each repetition fills the table again, so ten samples are always there.
    pair(
        "DeleteSample", DeleteSample_Ours,
        [](benchmark::State& s) {
            RunPerSample_SQLite(s, "DELETE FROM WerteStat WHERE MainID = ?", false);
        },
        10);
    pair("SelectSeries", SelectSeries_Ours, SelectSeries_SQLite, 50);
}

}  // namespace

int main(int argc, char** argv) {
    zeb::StartupEngine();
    Register();
    if (!bench_support::RunAndPrintRatios(argc, argv, kOperations)) return 1;
    ours_database.reset();
    peers.CloseAll();
    zeb::ShutdownEngine();
    std::filesystem::remove_all(Folder());
    return 0;
}
