// Compacting a database file beside SQLite's VACUUM, one run, on the same
// rows: a table of 100 000 readings (Nr primary key, Sample indexed text,
// Force and Elongation floats) of which every third row was deleted, so that
// the file has holes to give back. Each iteration starts from a fresh copy of
// the file (copied outside the timing) and compacts it:
//   - ours: TZEBDatabase::CompactDatabase (copy into a new file, sync, rename);
//   - SQLite: VACUUM on a file database (synchronous FULL).
// Prints the median times side by side, the ratio ours / SQLite and the file
// sizes before and after, then where the compacted files' pages go: ours by
// page type (index pages split into leaves and nodes, with their entries),
// SQLite's by table and index where its library offers the dbstat table.
// Ours counts its syncs (files and folders), locks and truncates through the
// engine's file system.
//
// Before that, the same on 100 000 and 1 000 000 rows (BENCH_COMPACT_BIG_ROWS:
// row counts separated by commas, 0: not at all), each step in a child
// process of its own so that its peak memory (VmHWM) is its own: the rows
// written in transactions of 10 000, then
//   - Delete: every third row deleted in one transaction (ours: through the
//     table component, row by row as BuildOurs does; SQLite: one DELETE);
//   - Compact: the file compacted (ours: CompactDatabase; SQLite: VACUUM),
// with wall time, CPU time (user + system), system time, minor page faults
// and peak memory of ours, SQLite and SQLite exclusive, and the syncs of ours. The compaction of
// the benchmark below is one function of its own for an instruction profile:
//   valgrind --tool=callgrind --toggle-collect='*CompactTheCopy*'
//     bench_compact --benchmark_filter=Compact_Ours   (BENCH_COMPACT_BIG_ROWS=0)

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "bench/support/child_process.h"
#include "bench/support/median_reporter.h"
#include "bench/support/peer_support.h"
#include "bench/support/resource_use.h"
#include "engine/core/environment.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/storage/disk/database_file_format.h"
#include "engine/storage/pages/btree_page.h"
#include "engine/storage/pages/page.h"
#include "platform/dataset/field.h"
#include "platform/dataset/index_defs.h"

namespace {

using bench_support::Check;
using bench_support::Exec;

constexpr int kRows = 100000;

// Number of rows in the benchmark file and also the modulus of SampleOf, so every sample stays
// within S000000 to S099999 even for the million-row runs.
std::string Folder() {
    // Computed on the first call and reused, so every path below lands in one folder; main removes
    // the whole folder at the end.
    static const std::string folder = bench_support::ScratchFolder("bench_compact");
    return folder;
}

// Multiplies in 64 bits because Nr reaches 999 999 in the big runs, and 999 999 * 7919 does not
// fit in an int. Since 7919 has no factor 2 or 5, the rows 0 to 99 999 get 100 000 distinct
// samples, scattered rather than in key order. Example: nr 13 gives 102 947 % 100 000 = 2947,
// which prints as "S002947" (seven characters, within the field size of 10).
std::string SampleOf(int nr) {
    char text[16];
    std::snprintf(text, sizeof text, "S%06d",
                  static_cast<int>((static_cast<std::int64_t>(nr) * 7919) % kRows));
    return text;
}

// Built once by BuildOurs and only ever copied from, so each iteration compacts the same starting
// file.
std::string OursPristine() {
    return Folder() + "/pristine.zeb";
}
// Overwritten by the copy at the start of every iteration; after the run it holds the last
// compacted file, which PrintOursPages reads.
std::string OursWork() {
    return Folder() + "/work.zeb";
}
std::string PeerPristine() {
    return Folder() + "/pristine.sqlite";
}
std::string PeerWork() {
    return Folder() + "/work.sqlite";
}

// Written by the build and benchmark functions and printed by main. The after sizes stay 0 when
// their benchmark was filtered out, and main then skips that page listing.
std::uintmax_t ours_before = 0, ours_after = 0, peer_before = 0, peer_after = 0;
// Copied from the counting file system after each Compact_Ours iteration, so main prints the
// counts of the last iteration only.
int ours_syncs = 0, ours_folder_syncs = 0, ours_locks = 0, ours_truncates = 0;

// The engine's file calls that cost the disk or the kernel most, counted.
class CountingFileSystem final : public zeb::TZEBFileSystem {
  public:
    // Passes through uncounted, like the reads, writes, sizes, renames and removes: only
    // truncates, syncs, folder syncs and the four lock calls change a counter.
    int Open(const std::string& path, zeb::TZEBFileAccess access, zeb::TZEBFileCreation creation,
             zeb::TZEBFileHandle& handle) override {
        return base_.Open(path, access, creation, handle);
    }
    int ReadAt(zeb::TZEBFileHandle handle, void* buffer, std::size_t count, std::int64_t offset,
               std::size_t& done) override {
        return base_.ReadAt(handle, buffer, count, offset, done);
    }
    int WriteAt(zeb::TZEBFileHandle handle, const void* buffer, std::size_t count,
                std::int64_t offset, std::size_t& done) override {
        return base_.WriteAt(handle, buffer, count, offset, done);
    }
    // Every call forwards to the POSIX file system after counting, so the engine's behaviour is
    // unchanged.
    int Truncate(zeb::TZEBFileHandle handle, std::int64_t size) override {
        ++truncates;
        return base_.Truncate(handle, size);
    }
    int Sync(zeb::TZEBFileHandle handle) override {
        ++syncs;
        return base_.Sync(handle);
    }
    int Size(zeb::TZEBFileHandle handle, std::int64_t& size) override {
        return base_.Size(handle, size);
    }
    int Lock(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override {
        ++locks;
        return base_.Lock(handle, offset, length);
    }
    int Unlock(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override {
        // Unlocks count together with locks, so one lock and its unlock add two to the lock count.
        ++locks;
        return base_.Unlock(handle, offset, length);
    }
    int LockShared(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override {
        ++locks;
        return base_.LockShared(handle, offset, length);
    }
    int TestLock(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length,
                 bool& locked) override {
        // A test of a lock counts as a lock call too.
        ++locks;
        return base_.TestLock(handle, offset, length, locked);
    }
    int Remove(const std::string& path) override { return base_.Remove(path); }
    int ReadOnly(const std::string& path, bool& read_only) override {
        return base_.ReadOnly(path, read_only);
    }
    int Close(zeb::TZEBFileHandle handle) override { return base_.Close(handle); }
    int Rename(const std::string& from, const std::string& to) override {
        return base_.Rename(from, to);
    }
    int SyncFolder(const std::string& path) override {
        ++folder_syncs;
        return base_.SyncFolder(path);
    }
    int OpenTemporary(zeb::TZEBFileHandle& handle) override { return base_.OpenTemporary(handle); }
    int SystemRun(std::uint32_t& run) override { return base_.SystemRun(run); }

    // Must run just before the measured work: the instance is shared by every database that is
    // given CountingEnvironment, so the counts would otherwise add up across runs.
    void Reset() { syncs = folder_syncs = locks = truncates = 0; }
    // Atomic, so increments from concurrent calls are not lost.
    std::atomic<int> syncs{0}, folder_syncs{0}, locks{0}, truncates{0};

  private:
    // Refers to the process-wide POSIX instance, which does the actual work.
    zeb::TZEBFileSystem& base_ = zeb::TZEBPosixFileSystem::Instance();
};

CountingFileSystem& Counting() {
    // One instance for the process, shared by every counted database.
    static CountingFileSystem files;
    return files;
}

const zeb::TZEBEnvironment& CountingEnvironment() {
    const zeb::TZEBEnvironment& base = zeb::DefaultEnvironment();
    // Keeps the default clock, sleeper and random source and swaps only the file system. Only
    // databases given this environment through SetEnvironment are counted, so BuildOurs' writes
    // never reach the counters.
    static const zeb::TZEBEnvironment environment(base.GetClock(), base.GetSleeper(),
                                                  base.GetRandom(), Counting());
    return environment;
}

// Writes 100 000 rows in ten transactions of 10 000 rows each, then deletes every row whose Nr is
// divisible by 3 in one further transaction. That removes 33 334 rows (0, 3, …, 99 999), leaving
// free space inside the file.
void BuildOurs() {
    auto database = std::make_unique<zeb::TZEBDatabase>();
    database->SetName("Build");
    database->SetDatabaseName("Build");
    database->SetDatabaseFileName(OursPristine());
    database->SilentMode = true;
    database->CreateDatabase();
    database->Open();
    auto table = std::make_unique<zeb::TZEBTable>();
    table->SetDatabaseName("Build");
    table->SetTableName("Readings");
    table->FieldDefs().Add("Nr", db::TFieldType::ftInteger, 0, true);
    table->FieldDefs().Add("Sample", db::TFieldType::ftString, 10);
    table->FieldDefs().Add("Force", db::TFieldType::ftFloat);
    table->FieldDefs().Add("Elongation", db::TFieldType::ftFloat);
    table->IndexDefs().Add("PK", "Nr", db::Option(db::TIndexOption::ixPrimary));
    table->IndexDefs().Add("ISample", "Sample");
    table->CreateTable();
    table->Open();
    db::TField* nr = table->FieldByName("Nr");
    db::TField* sample = table->FieldByName("Sample");
    db::TField* force = table->FieldByName("Force");
    db::TField* elongation = table->FieldByName("Elongation");
    constexpr int kBatch = 10000;
    // kRows is a multiple of kBatch, so the inner loop needs no bound against kRows, unlike the
    // big build.
    for (int n = 0; n < kRows; n += kBatch) {
        database->StartTransaction();
        for (int i = n; i < n + kBatch; ++i) {
            table->Append();
            nr->SetAsInteger(i);
            sample->SetAsString(SampleOf(i));
            force->SetAsFloat(i * 0.5);
            elongation->SetAsFloat(i * 0.001);
            table->Post();
        }
        database->Commit(true);
    }
    database->StartTransaction();
    // Calls Next only when the row stays: the loop expects Delete to leave the cursor on the
    // following row, or it would visit a row twice or never reach Eof.
    table->First();
    while (!table->Eof()) {
        if (nr->AsInteger() % 3 == 0) {
            table->Delete();
        } else {
            table->Next();
        }
    }
    database->Commit(true);
    table->Close();
    table.reset();
    database->Close();
    // Measured after Close, so the size includes everything the database wrote while closing.
    ours_before = std::filesystem::file_size(OursPristine());
}

// Inserts all rows in one transaction and then deletes in autocommit. Without auto_vacuum, SQLite
// keeps the freed pages inside the file as free pages, so the file keeps its size until VACUUM.
void BuildPeer() {
    sqlite3* db = nullptr;
    Check(sqlite3_open(PeerPristine().c_str(), &db), db);
    Exec(db, "PRAGMA synchronous=FULL");
    Exec(db,
         "CREATE TABLE Readings (Nr INTEGER PRIMARY KEY, Sample TEXT, Force REAL, "
         "Elongation REAL)");
    Exec(db, "CREATE INDEX ISample ON Readings (Sample)");
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO Readings VALUES (?, ?, ?, ?)", -1, &insert, nullptr),
          db);
    for (int i = 0; i < kRows; ++i) {
        const std::string text = SampleOf(i);
        sqlite3_bind_int(insert, 1, i);
        // SQLITE_TRANSIENT makes SQLite copy the text, so the statement never points into the
        // string, which is destroyed at the end of each pass.
        sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, i * 0.5);
        sqlite3_bind_double(insert, 4, i * 0.001);
        Check(sqlite3_step(insert), db);
        // Resets the statement for the next row; the next pass overwrites the bindings.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    Exec(db, "DELETE FROM Readings WHERE Nr % 3 = 0");
    sqlite3_close(db);
    peer_before = std::filesystem::file_size(PeerPristine());
}

void BuildFiles() {
    // The static initializer runs once per process, although both benchmarks call BuildFiles. The
    // files are therefore built before the first timed iteration, and both sides compact their
    // files from the same build.
    static const bool built = [] {
        BuildOurs();
        BuildPeer();
        return true;
    }();
    (void)built;
}

[[gnu::noinline]] void CompactTheCopy(zeb::TZEBDatabase& database) {
    database.CompactDatabase();
}

// Only CompactTheCopy is timed. The copy and the setup of the component run while timing is
// paused. The component is never opened: CompactDatabase is called with only the file name and
// environment set.
void Compact_Ours(benchmark::State& state) {
    BuildFiles();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(OursPristine(), OursWork(),
                                   std::filesystem::copy_options::overwrite_existing);
        auto database = std::make_unique<zeb::TZEBDatabase>();
        database->SetName("Work");
        database->SetDatabaseName("Work");
        database->SetDatabaseFileName(OursWork());
        database->SilentMode = true;
        database->SetEnvironment(CountingEnvironment());
        // Reset after the environment is set and just before timing resumes, so the counts cover
        // this iteration's compaction and nothing earlier.
        Counting().Reset();
        state.ResumeTiming();
        CompactTheCopy(*database);
        state.PauseTiming();
        // The component is destroyed before the counters are read, so any file calls made on
        // destruction are counted but not timed.
        database.reset();
        ours_syncs = Counting().syncs;
        ours_folder_syncs = Counting().folder_syncs;
        ours_locks = Counting().locks;
        ours_truncates = Counting().truncates;
        ours_after = std::filesystem::file_size(OursWork());
        state.ResumeTiming();
    }
}

// The copy and the opening happen while timing is paused. Unlike ours, sqlite3_close falls inside
// the timed region, so the cost of closing the connection is part of SQLite's time.
void Compact_SQLite(benchmark::State& state) {
    BuildFiles();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(PeerPristine(), PeerWork(),
                                   std::filesystem::copy_options::overwrite_existing);
        sqlite3* db = bench_support::OpenPeerFile(PeerWork());
        Exec(db, "PRAGMA synchronous=FULL");
        state.ResumeTiming();
        Exec(db, "VACUUM");
        sqlite3_close(db);
        state.PauseTiming();
        peer_after = std::filesystem::file_size(PeerWork());
        state.ResumeTiming();
    }
}

// Pages of the compacted file by kind: "index leaves (key size k)" and
// "index nodes (key size k)" apart, every other page by its type's name.
struct PageKind {
    // Number of pages of this kind in the file.
    std::int64_t pages = 0;
    // Entries summed over the index pages only; it stays 0 for other kinds, and the listing then
    // leaves out the entries column.
    std::int64_t entries = 0;
};

// Reads the page size from the file header. It then reads only the page header plus the B-tree
// header of each page and tallies the page by kind. It returns silently if the header cannot be
// read and stops at the first short read.
void PrintOursPages(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::uint8_t head[zeb::kFileHeaderSize] = {};
    if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return;
    const zeb::TZEBDatabaseFileHeader header = zeb::TZEBDatabaseFileHeader::Load(head);
    const std::int64_t page_size = header.PageSize;
    // A file the engine creates starts its pages right after the fixed blocks.
    const std::int64_t first = zeb::kFileHeaderSize + zeb::kEncryptionBlockSize +
                               zeb::kLockAreaSize + zeb::kNextObjectIDSize;
    // Integer division drops a partial tail. Example: with 4096-byte pages and first + 10 * 4096 +
    // 100 bytes in the file, count is 10.
    const std::int64_t count =
        (static_cast<std::int64_t>(std::filesystem::file_size(path)) - first) / page_size;
    // A std::map keeps the kinds sorted by name, so the listing comes out in alphabetical order.
    std::map<std::string, PageKind> kinds;
    for (std::int64_t n = 0; n < count; ++n) {
        std::uint8_t page[zeb::page_header::kSize + zeb::btree_layout::kHeaderSize] = {};
        file.seekg(first + n * page_size);
        if (!file.read(reinterpret_cast<char*>(page), sizeof page)) break;
        // Reads a little-endian 16-bit value; << binds tighter than |, so the high byte is shifted
        // before the two are combined. Example: bytes 0x03 0x01 give 0x0103 = 259.
        const auto u16 = [&page](int at) { return page[at] | page[at + 1] << 8; };
        const int type = u16(zeb::page_header::kPageType);
        std::string kind;
        PageKind* slot = nullptr;
        if (type == static_cast<int>(zeb::TZEBPageType::TableIndex)) {
            const int tree = zeb::page_header::kSize;
            // Splits index pages by leaf flag and key size. Example: a leaf page with 8-byte keys
            // lands under "index leaves (key 8)".
            kind = std::string(page[tree + zeb::btree_layout::kIsLeaf] ? "index leaves"
                                                                       : "index nodes") +
                   " (key " + std::to_string(u16(tree + zeb::btree_layout::kKeySize)) + ")";
            slot = &kinds[kind];
            slot->entries += u16(tree + zeb::btree_layout::kEntryCount);
        } else {
            // Types above kHighestPageType are shown as "type N", so GetPageTypeName is only ever
            // asked about known types.
            slot = &kinds[type <= zeb::kHighestPageType
                              ? std::string(zeb::GetPageTypeName(static_cast<std::uint16_t>(type)))
                              : "type " + std::to_string(type)];
        }
        ++slot->pages;
    }
    std::printf("\nours after compaction: %jd pages of %jd bytes\n",
                static_cast<std::intmax_t>(count), static_cast<std::intmax_t>(page_size));
    for (const auto& [kind, seen] : kinds) {
        if (seen.entries != 0) {
            std::printf("  %-28s %6jd pages %8jd entries\n", kind.c_str(),
                        static_cast<std::intmax_t>(seen.pages),
                        static_cast<std::intmax_t>(seen.entries));
        } else {
            std::printf("  %-28s %6jd pages\n", kind.c_str(),
                        static_cast<std::intmax_t>(seen.pages));
        }
    }
}

// Groups the dbstat rows by name, giving one line per table or index with its page count, its
// cells and its unused bytes.
void PrintPeerPages(const std::string& path) {
    sqlite3* db = bench_support::OpenPeerFile(path);
    sqlite3_stmt* query = nullptr;
    // Not every build of the library has the dbstat table; then nothing is shown.
    if (sqlite3_prepare_v2(db,
                           "SELECT name, count(*), sum(ncell), sum(unused) FROM dbstat "
                           "GROUP BY name ORDER BY name",
                           -1, &query, nullptr) == SQLITE_OK) {
        std::printf("SQLite after VACUUM:\n");
        while (sqlite3_step(query) == SQLITE_ROW) {
            std::printf("  %-28s %6lld pages %8lld cells %8lld bytes unused\n",
                        reinterpret_cast<const char*>(sqlite3_column_text(query, 0)),
                        sqlite3_column_int64(query, 1), sqlite3_column_int64(query, 2),
                        sqlite3_column_int64(query, 3));
        }
    }
    // Finalizing a null statement does nothing, so this call serves both the success path and the
    // path where prepare failed.
    sqlite3_finalize(query);
    sqlite3_close(db);
}

// ---- A million rows, each step in a child process ---------------------------------------

struct ChildRun {
    // Wall time of the work, measured from the steady clock.
    double seconds = 0;
    // User and system time of the child: steadier than the wall time when
    // other work shares the machine.
    double cpu_seconds = 0;
    // System time alone, printed in the second table.
    double system_seconds = 0;
    // Minor page faults of the work, taken from the difference of two resource snapshots.
    long minor_faults = 0;
    // Peak resident memory of the child in KiB, read after the work has finished.
    long peak_kib = 0;
    // Ours only: file and folder syncs of the step.
    int syncs = -1;
    // Both sync counts stay -1 for steps that never set child_syncs, and only ours' values are
    // printed.
    int folder_syncs = -1;
};

// Set by a child's step that counts its syncs.
int child_syncs = -1;
int child_folder_syncs = -1;

// Runs the work in a child process: its wall time and its own peak memory.
template <typename Work>
ChildRun InChild(Work work) {
    // The clock and the resource snapshot are taken right around work(), so everything the
    // callable does is counted, including zeb::StartupEngine in ours' steps.
    return bench_support::RunInChild<ChildRun>([&] {
        ChildRun run;
        const auto start = std::chrono::steady_clock::now();
        const auto before = bench_support::ResourceUse::Now();
        work();
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto used = bench_support::ResourceUse::Now() - before;
        run.cpu_seconds = used.user_seconds + used.system_seconds;
        run.system_seconds = used.system_seconds;
        run.minor_faults = used.minor_faults;
        run.peak_kib = bench_support::PeakKiB();
        run.syncs = child_syncs;
        run.folder_syncs = child_folder_syncs;
        return run;
    });
}

std::string BigOurs() {
    return Folder() + "/big.zeb";
}
// SQLite gets two files, so the normal and the exclusive locking runs each build, delete in and
// compact their own copy.
std::string BigPeer(bool exclusive) {
    return Folder() + (exclusive ? "/big_excl.sqlite" : "/big.sqlite");
}

// Despite the name, it only configures the component and leaves it unopened; each caller decides
// whether to create it, open it or compact it.
std::unique_ptr<zeb::TZEBDatabase> OpenBigOurs() {
    auto database = std::make_unique<zeb::TZEBDatabase>();
    database->SetName("Big");
    database->SetDatabaseName("Big");
    database->SetDatabaseFileName(BigOurs());
    database->SilentMode = true;
    return database;
}

// Removes any earlier file first, so CreateDatabase starts from nothing.
void BuildBigOurs(int rows) {
    zeb::StartupEngine();
    std::filesystem::remove(BigOurs());
    auto database = OpenBigOurs();
    database->CreateDatabase();
    database->Open();
    auto table = std::make_unique<zeb::TZEBTable>();
    table->SetDatabaseName("Big");
    table->SetTableName("Readings");
    table->FieldDefs().Add("Nr", db::TFieldType::ftInteger, 0, true);
    table->FieldDefs().Add("Sample", db::TFieldType::ftString, 10);
    table->FieldDefs().Add("Force", db::TFieldType::ftFloat);
    table->FieldDefs().Add("Elongation", db::TFieldType::ftFloat);
    table->IndexDefs().Add("PK", "Nr", db::Option(db::TIndexOption::ixPrimary));
    table->IndexDefs().Add("ISample", "Sample");
    table->CreateTable();
    table->Open();
    db::TField* nr = table->FieldByName("Nr");
    db::TField* sample = table->FieldByName("Sample");
    db::TField* force = table->FieldByName("Force");
    db::TField* elongation = table->FieldByName("Elongation");
    constexpr int kBatch = 10000;
    for (int n = 0; n < rows; n += kBatch) {
        database->StartTransaction();
        // The i < rows bound handles counts that are not multiples of 10 000. Example: 25 000 rows
        // give the batches 0–9999, 10 000–19 999 and 20 000–24 999.
        for (int i = n; i < n + kBatch && i < rows; ++i) {
            table->Append();
            nr->SetAsInteger(i);
            sample->SetAsString(SampleOf(i));
            force->SetAsFloat(i * 0.5);
            elongation->SetAsFloat(i * 0.001);
            table->Post();
        }
        database->Commit(false);
    }
    table->Close();
    table.reset();
    database->Close();
}

void DeleteBigOurs() {
    zeb::StartupEngine();
    auto database = OpenBigOurs();
    // The environment is set before Open, so the file calls of opening and closing are counted
    // along with the deletes.
    database->SetEnvironment(CountingEnvironment());
    Counting().Reset();
    database->Open();
    auto table = std::make_unique<zeb::TZEBTable>();
    table->SetDatabaseName("Big");
    table->SetTableName("Readings");
    table->Open();
    db::TField* nr = table->FieldByName("Nr");
    database->StartTransaction();
    table->First();
    while (!table->Eof()) {
        if (nr->AsInteger() % 3 == 0) {
            table->Delete();
        } else {
            table->Next();
        }
    }
    database->Commit(true);
    table->Close();
    table.reset();
    database->Close();
    // Read after Close, so any syncs made on closing are included.
    child_syncs = Counting().syncs;
    child_folder_syncs = Counting().folder_syncs;
}

// Compacts the unopened component, as Compact_Ours does, on the file the delete step left behind.
void CompactBigOurs() {
    zeb::StartupEngine();
    auto database = OpenBigOurs();
    database->SetEnvironment(CountingEnvironment());
    Counting().Reset();
    database->CompactDatabase();
    child_syncs = Counting().syncs;
    child_folder_syncs = Counting().folder_syncs;
}

sqlite3* OpenBigPeer(bool exclusive) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(BigPeer(exclusive).c_str(), &db), db);
    Exec(db, "PRAGMA synchronous=FULL");
    // In exclusive locking mode, SQLite keeps its file lock once it has taken it, until the
    // connection closes, instead of taking and releasing it for every transaction.
    if (exclusive) Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
    return db;
}

// Commits every 10 000 rows, matching the batches of BuildBigOurs, unlike BuildPeer's single
// transaction.
void BuildBigPeer(int rows, bool exclusive) {
    std::filesystem::remove(BigPeer(exclusive));
    sqlite3* db = OpenBigPeer(exclusive);
    Exec(db,
         "CREATE TABLE Readings (Nr INTEGER PRIMARY KEY, Sample TEXT, Force REAL, "
         "Elongation REAL)");
    Exec(db, "CREATE INDEX ISample ON Readings (Sample)");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO Readings VALUES (?, ?, ?, ?)", -1, &insert, nullptr),
          db);
    constexpr int kBatch = 10000;
    for (int n = 0; n < rows; n += kBatch) {
        Exec(db, "BEGIN");
        for (int i = n; i < n + kBatch && i < rows; ++i) {
            const std::string text = SampleOf(i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, i * 0.5);
            sqlite3_bind_double(insert, 4, i * 0.001);
            Check(sqlite3_step(insert), db);
            sqlite3_reset(insert);
        }
        Exec(db, "COMMIT");
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

void DeleteBigPeer(bool exclusive) {
    sqlite3* db = OpenBigPeer(exclusive);
    // One statement in autocommit, so the whole delete is a single transaction, like ours' loop.
    Exec(db, "DELETE FROM Readings WHERE Nr % 3 = 0");
    sqlite3_close(db);
}

void CompactBigPeer(bool exclusive) {
    sqlite3* db = OpenBigPeer(exclusive);
    Exec(db, "VACUUM");
    sqlite3_close(db);
}

// The order matters: each delete works on the file its build left, and each compaction on the file
// its delete left. The three build runs are discarded. Ratios divide ours by SQLite. Example: ours
// 120 ms against 80 ms in exclusive mode prints 1.50 under "ratio x".
void PrintBigRun(int rows) {
    InChild([rows] { BuildBigOurs(rows); });
    InChild([rows] { BuildBigPeer(rows, false); });
    InChild([rows] { BuildBigPeer(rows, true); });
    const ChildRun delete_ours = InChild(DeleteBigOurs);
    const ChildRun delete_peer = InChild([] { DeleteBigPeer(false); });
    const ChildRun delete_excl = InChild([] { DeleteBigPeer(true); });
    const ChildRun compact_ours = InChild(CompactBigOurs);
    const ChildRun compact_peer = InChild([] { CompactBigPeer(false); });
    const ChildRun compact_excl = InChild([] { CompactBigPeer(true); });
    std::printf(
        "\n%d rows, each step in a child process (wall time, CPU time (user + system), peak "
        "memory VmHWM)\n",
        rows);
    std::printf("%-22s %10s %10s %10s %8s %8s %10s %10s %8s %10s %10s %10s %7s\n", "", "ours ms",
                "SQLite", "SQLite x", "ratio", "ratio x", "ours cpu", "SQLite x", "cpu x",
                "ours MB", "SQLite MB", "SQLite x", "syncs");
    const auto line = [](const char* what, const ChildRun& ours, const ChildRun& peer,
                         const ChildRun& excl) {
        std::printf(
            "%-22s %10.1f %10.1f %10.1f %8.2f %8.2f %10.1f %10.1f %8.2f %10.1f %10.1f %10.1f %3d + "
            "%d\n",
            what, ours.seconds * 1e3, peer.seconds * 1e3, excl.seconds * 1e3,
            ours.seconds / peer.seconds, ours.seconds / excl.seconds, ours.cpu_seconds * 1e3,
            excl.cpu_seconds * 1e3, ours.cpu_seconds / excl.cpu_seconds, ours.peak_kib / 1024.0,
            peer.peak_kib / 1024.0, excl.peak_kib / 1024.0, ours.syncs, ours.folder_syncs);
    };
    line("delete a third, 1 tx", delete_ours, delete_peer, delete_excl);
    line("compact", compact_ours, compact_peer, compact_excl);
    std::printf("(syncs: ours' file syncs + folder syncs)\n");
    std::printf("%-22s %10s %10s %10s %10s %10s %10s\n", "", "ours sys", "SQLite", "SQLite x",
                "ours flt", "SQLite", "SQLite x");
    const auto resources = [](const char* what, const ChildRun& ours, const ChildRun& peer,
                              const ChildRun& excl) {
        std::printf("%-22s %10.1f %10.1f %10.1f %10ld %10ld %10ld\n", what,
                    ours.system_seconds * 1e3, peer.system_seconds * 1e3, excl.system_seconds * 1e3,
                    ours.minor_faults, peer.minor_faults, excl.minor_faults);
    };
    resources("delete a third, 1 tx", delete_ours, delete_peer, delete_excl);
    resources("compact", compact_ours, compact_peer, compact_excl);
    std::printf("(system ms and minor page faults of each step)\n");
    // The files are removed, so the next row count starts without them (each build removes them
    // too).
    std::filesystem::remove(BigOurs());
    std::filesystem::remove(BigPeer(false));
    std::filesystem::remove(BigPeer(true));
}

// BENCH_COMPACT_BIG_ROWS: row counts separated by commas (0 or empty: none).
void PrintBigRuns() {
    std::string wanted = "100000,1000000";
    if (const char* given = std::getenv("BENCH_COMPACT_BIG_ROWS")) wanted = given;
    std::filesystem::create_directories(Folder());
    // Splits on commas and parses each piece with atoi. Pieces that give 0 or less, including
    // empty and non-numeric ones, are skipped. Example: "100000,,5000" runs 100 000 and 5000. An
    // empty variable runs nothing.
    for (std::size_t at = 0; at < wanted.size();) {
        std::size_t comma = wanted.find(',', at);
        if (comma == std::string::npos) comma = wanted.size();
        const int rows = std::atoi(wanted.substr(at, comma - at).c_str());
        if (rows > 0) PrintBigRun(rows);
        at = comma + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else grows this process: the children start from it.
    PrintBigRuns();
    // One iteration per repetition, timed by wall clock; the MedianReporter reduces the
    // repetitions to medians.
    benchmark::RegisterBenchmark("Compact_Ours", &Compact_Ours)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    bench_support::RegisterPeerPair("Compact", &Compact_SQLite, 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealSecondsOfPrefix("Compact_Ours");
    const double peer = reporter.RealSecondsOfPrefix("Compact_SQLite/");
    const double exclusive = reporter.RealSecondsOfPrefix("Compact_SQLiteExcl/");
    // The exact names include the suffixes Google Benchmark adds for Iterations(1) and
    // UseRealTime.
    const double ours_cpu = reporter.CpuSeconds("Compact_Ours/iterations:1/real_time");
    const double peer_cpu = reporter.CpuSeconds("Compact_SQLite/iterations:1/real_time");
    const double exclusive_cpu = reporter.CpuSeconds("Compact_SQLiteExcl/iterations:1/real_time");
    std::printf("\nCompact of %d rows, a third deleted (median real and CPU time)\n", kRows);
    std::printf("%-8s %12s %12s %14s %14s\n", "", "ms", "cpu ms", "bytes before", "bytes after");
    std::printf("%-8s %12.1f %12.1f %14ju %14ju\n", "ours", ours * 1e3, ours_cpu * 1e3, ours_before,
                ours_after);
    std::printf("%-8s %12.1f %12.1f %14ju %14ju\n", "SQLite", peer * 1e3, peer_cpu * 1e3,
                peer_before, peer_after);
    std::printf("%-8s %12.1f %12.1f\n", "SQLite x", exclusive * 1e3, exclusive_cpu * 1e3);
    std::printf("ratio ours / SQLite: %.2f, exclusive locking mode: %.2f (CPU time: %.2f)\n",
                bench_support::MedianReporter::Ratio(ours, peer),
                bench_support::MedianReporter::Ratio(ours, exclusive),
                bench_support::MedianReporter::Ratio(ours_cpu, exclusive_cpu));
    std::printf("ours' compaction: %d file syncs, %d folder syncs, %d lock calls, %d truncates\n",
                ours_syncs, ours_folder_syncs, ours_locks, ours_truncates);
    // Skipped when Compact_Ours never ran, since ours_after then stays 0.
    if (ours_after != 0) PrintOursPages(OursWork());
    if (peer_after != 0) PrintPeerPages(PeerWork());
    benchmark::Shutdown();
    zeb::ShutdownEngine();
    // Removes the scratch folder with all its pristine and work files.
    std::filesystem::remove_all(Folder());
    return 0;
}
