// The engine's B-tree beside SQLite, one run, at 10 k, 100 k, 1 M and 4 M
// entries of (unique 32-bit key, record id):
//   - SQLite twice: a WITHOUT ROWID table keyed by k, and a rowid table with
//     an index on (k, id); in memory, prepared statements, one transaction
//     per measured batch;
//   - our tree: one session on the in-memory page manager that lends its
//     pages as the memory engine does, with the default cache limit; a batch
//     ends with the session's commit.
// Operations on a tree of N entries (each structure is built once per size):
//   - Lookup: 100 k point lookups of random present keys (first entry of the
//     key, its record id read);
//   - Insert: 20 k new keys in random order, committed (taken out again
//     untimed);
//   - Delete: 20 k present keys in random order, committed (put back again
//     untimed);
//   - Range: 2 000 range scans of 100 entries from a random key;
//   - Walk: an ordered walk over every entry (at most the first 1 M).
// Prints the median times side by side and the ratios ours / SQLite.

#include "engine/storage/pages/btree.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/median_reporter.h"
#include "engine/core/byte_order.h"
#include "engine/core/record_id.h"
#include "tests/support/engine/memory_page_manager.h"

// Each operation stays a function of its own, so that an instruction profile
// (valgrind --tool=callgrind --toggle-collect='*OurTree::Lookup*') finds it.
#define BENCH_NOINLINE [[gnu::noinline]]

namespace {

constexpr std::int32_t kSession = 0;
constexpr int kLookups = 100000;
constexpr int kChanges = 20000;
constexpr int kScans = 2000;
constexpr int kScanLength = 100;
constexpr std::int64_t kMaxWalk = 1000000;
constexpr int kSizes[] = {10000, 100000, 1000000, 4000000};

// Present keys are the even numbers 0, 2, .. 2 (N - 1); inserted keys are odd.
struct KeySet {
    std::vector<std::int32_t> fill;     // every present key, in random order
    std::vector<std::int32_t> lookups;  // present keys
    std::vector<std::int32_t> inserts;  // absent keys
    std::vector<std::int32_t> deletes;  // present keys, distinct
    std::vector<std::int32_t> scans;    // start keys
};

const KeySet& Keys(int n) {
    static std::map<int, KeySet> sets;
    auto [it, fresh] = sets.try_emplace(n);
    if (!fresh) return it->second;
    KeySet& k = it->second;
    std::mt19937 rng(static_cast<unsigned>(n));
    k.fill.resize(static_cast<std::size_t>(n));
    std::iota(k.fill.begin(), k.fill.end(), 0);
    std::shuffle(k.fill.begin(), k.fill.end(), rng);
    for (auto& key : k.fill) key *= 2;
    std::uniform_int_distribution<std::int32_t> any(0, n - 1);
    for (int i = 0; i < kLookups; ++i) k.lookups.push_back(any(rng) * 2);
    for (int i = 0; i < kScans; ++i) k.scans.push_back(any(rng) * 2);
    for (int i = 0; i < kChanges; ++i) k.inserts.push_back(any(rng) * 2 + 1);
    std::sort(k.inserts.begin(), k.inserts.end());
    k.inserts.erase(std::unique(k.inserts.begin(), k.inserts.end()), k.inserts.end());
    std::shuffle(k.inserts.begin(), k.inserts.end(), rng);
    k.deletes.assign(k.fill.begin(), k.fill.begin() + std::min(n, kChanges));
    return k;
}

// The record id stored with a key.
std::int32_t IdOf(std::int32_t key) {
    return key / 2 + 1;
}

// ---- Our tree -----------------------------------------------------------------------------

class OurTree {
  public:
    OurTree() : manager_(testing_support::MemoryPageManager::Options{4096, 0, true}) {
        zeb::TZEBKeyColumnDef column;
        column.FieldName = "K";
        column.StorageType = zeb::TZEBStorageType::Integer;
        column.BufferSize = 4;
        column.BufferOffset = 1;
        key_ref_.BuildFromColumns({column});
        key_ref_.SetValueSize(zeb::kRecordIdSize);
        root_ = zeb::TZEBBTree::CreateTree(manager_, key_ref_, kSession);
        manager_.ApplyChanges(kSession);
    }

    void Begin() {}
    void Commit() { manager_.ApplyChanges(kSession); }
    BENCH_NOINLINE void Insert(std::int32_t key) {
        std::uint8_t k[5] = {0};
        zeb::StoreI32(k + 1, key);
        std::uint8_t v[6];
        zeb::StoreRecordId(v, {IdOf(key), 0});
        Tree().Insert(kSession, k, path_, v);
    }
    BENCH_NOINLINE void Delete(std::int32_t key) {
        std::uint8_t k[5] = {0};
        zeb::StoreI32(k + 1, key);
        std::uint8_t v[6];
        zeb::StoreRecordId(v, {IdOf(key), 0});
        if (!Tree().Delete(kSession, k, path_, v)) throw std::runtime_error("delete");
    }
    // Record id of the first entry with the key, -1 when there is none.
    BENCH_NOINLINE std::int32_t Lookup(std::int32_t key) {
        std::uint8_t k[5] = {0};
        zeb::StoreI32(k + 1, key);
        zeb::TZEBBTree tree = Tree();
        if (!tree.FindByCondition(kSession, true, path_, zeb::TZEBBTreeCondition::Equal, k))
            return -1;
        std::uint8_t v[6];
        tree.ReadEntryAt(kSession, path_, nullptr, v);
        return zeb::LoadRecordId(v).Number;
    }
    // Sum of keys and ids of up to `length` entries from the first key >= from.
    BENCH_NOINLINE std::int64_t Scan(std::int32_t from, std::int64_t length) {
        std::uint8_t k[5] = {0};
        zeb::StoreI32(k + 1, from);
        zeb::TZEBBTree tree = Tree();
        std::int64_t sum = 0;
        if (!tree.FindByCondition(kSession, true, path_, zeb::TZEBBTreeCondition::GreaterOrEqual,
                                  k))
            return 0;
        std::uint8_t v[6];
        std::int64_t taken = 0;
        do {
            tree.ReadEntryAt(kSession, path_, k, v);
            sum += zeb::LoadI32(k + 1) + zeb::LoadRecordId(v).Number;
        } while (++taken < length && tree.Next(kSession, path_));
        return sum;
    }
    BENCH_NOINLINE std::int64_t Walk(std::int64_t length) {
        zeb::TZEBBTree tree = Tree();
        if (!tree.First(kSession, path_)) return 0;
        std::uint8_t k[5];
        std::uint8_t v[6];
        std::int64_t sum = 0;
        std::int64_t taken = 0;
        do {
            tree.ReadEntryAt(kSession, path_, k, v);
            sum += zeb::LoadI32(k + 1) + zeb::LoadRecordId(v).Number;
        } while (++taken < length && tree.Next(kSession, path_));
        return sum;
    }

  private:
    zeb::TZEBBTree Tree() { return zeb::TZEBBTree(manager_, key_ref_, root_); }

    testing_support::MemoryPageManager manager_;
    zeb::TZEBRecordKeyRef key_ref_;
    std::int32_t root_ = -1;
    zeb::TZEBKeyPath path_;
};

// ---- SQLite -------------------------------------------------------------------------------

class SqliteTable {
  public:
    // without_rowid: a table keyed by k; otherwise a rowid table with an index
    // on (k, id).
    explicit SqliteTable(bool without_rowid) {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
        if (without_rowid) {
            Exec("CREATE TABLE t(k INTEGER PRIMARY KEY, id INTEGER) WITHOUT ROWID");
        } else {
            Exec("CREATE TABLE t(k INTEGER, id INTEGER)");
            Exec("CREATE INDEX ik ON t(k, id)");
        }
        begin_ = Prepare("BEGIN");
        commit_ = Prepare("COMMIT");
        insert_ = Prepare("INSERT INTO t(k, id) VALUES(?, ?)");
        delete_ = Prepare("DELETE FROM t WHERE k = ?");
        lookup_ = Prepare("SELECT id FROM t WHERE k = ? ORDER BY k, id LIMIT 1");
        scan_ = Prepare("SELECT k, id FROM t WHERE k >= ? ORDER BY k, id LIMIT ?");
        walk_ = Prepare("SELECT k, id FROM t ORDER BY k, id LIMIT ?");
    }
    ~SqliteTable() {
        for (sqlite3_stmt* s : {begin_, commit_, insert_, delete_, lookup_, scan_, walk_})
            sqlite3_finalize(s);
        sqlite3_close(db_);
    }
    void Begin() { Step(begin_); }
    void Commit() { Step(commit_); }
    BENCH_NOINLINE void Insert(std::int32_t key) {
        sqlite3_bind_int(insert_, 1, key);
        sqlite3_bind_int(insert_, 2, IdOf(key));
        Step(insert_);
    }
    BENCH_NOINLINE void Delete(std::int32_t key) {
        sqlite3_bind_int(delete_, 1, key);
        Step(delete_);
    }
    BENCH_NOINLINE std::int32_t Lookup(std::int32_t key) {
        sqlite3_bind_int(lookup_, 1, key);
        std::int32_t id = -1;
        if (sqlite3_step(lookup_) == SQLITE_ROW) id = sqlite3_column_int(lookup_, 0);
        sqlite3_reset(lookup_);
        return id;
    }
    BENCH_NOINLINE std::int64_t Scan(std::int32_t from, std::int64_t length) {
        sqlite3_bind_int(scan_, 1, from);
        sqlite3_bind_int64(scan_, 2, length);
        return Sum(scan_);
    }
    BENCH_NOINLINE std::int64_t Walk(std::int64_t length) {
        sqlite3_bind_int64(walk_, 1, length);
        return Sum(walk_);
    }

  private:
    void Exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql);
    }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql);
        return statement;
    }
    static void Step(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error("step");
        sqlite3_reset(statement);
    }
    static std::int64_t Sum(sqlite3_stmt* statement) {
        std::int64_t sum = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            sum += sqlite3_column_int(statement, 0) + sqlite3_column_int(statement, 1);
        sqlite3_reset(statement);
        return sum;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
    sqlite3_stmt* lookup_ = nullptr;
    sqlite3_stmt* scan_ = nullptr;
    sqlite3_stmt* walk_ = nullptr;
};

struct OurKind {
    static OurTree* Make() { return new OurTree; }
};
struct PlainKind {
    static SqliteTable* Make() { return new SqliteTable(true); }
};
struct IndexedKind {
    static SqliteTable* Make() { return new SqliteTable(false); }
};

// The filled structure of each kind and size, built once.
template <typename Kind>
auto& Filled(int n) {
    using T = std::remove_pointer_t<decltype(Kind::Make())>;
    static std::map<int, std::unique_ptr<T>> filled;
    auto& slot = filled[n];
    if (!slot) {
        slot.reset(Kind::Make());
        slot->Begin();
        for (const std::int32_t key : Keys(n).fill) slot->Insert(key);
        slot->Commit();
    }
    return *slot;
}

// ---- Benchmarks ---------------------------------------------------------------------------

template <typename Kind>
void Lookup(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto& target = Filled<Kind>(n);
    const auto& keys = Keys(n).lookups;
    for (auto _ : state) {
        std::int64_t found = 0;
        for (const std::int32_t key : keys) found += target.Lookup(key) >= 0;
        if (found != static_cast<std::int64_t>(keys.size())) state.SkipWithError("lookup missed");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

template <typename Kind>
void Insert(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto& target = Filled<Kind>(n);
    const auto& keys = Keys(n).inserts;
    for (auto _ : state) {
        target.Begin();
        for (const std::int32_t key : keys) target.Insert(key);
        target.Commit();
        state.PauseTiming();
        target.Begin();
        for (const std::int32_t key : keys) target.Delete(key);
        target.Commit();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

template <typename Kind>
void Delete(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto& target = Filled<Kind>(n);
    const auto& keys = Keys(n).deletes;
    for (auto _ : state) {
        target.Begin();
        for (const std::int32_t key : keys) target.Delete(key);
        target.Commit();
        state.PauseTiming();
        target.Begin();
        for (const std::int32_t key : keys) target.Insert(key);
        target.Commit();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

template <typename Kind>
void Range(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto& target = Filled<Kind>(n);
    const auto& starts = Keys(n).scans;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const std::int32_t from : starts) sum += target.Scan(from, kScanLength);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(starts.size()) *
                            kScanLength);
}

template <typename Kind>
void Walk(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto& target = Filled<Kind>(n);
    const std::int64_t length = std::min<std::int64_t>(n, kMaxWalk);
    for (auto _ : state) benchmark::DoNotOptimize(target.Walk(length));
    state.SetItemsProcessed(state.iterations() * length);
}

constexpr const char* kOperations[] = {"Lookup", "Insert", "Delete", "Range", "Walk"};

template <typename Kind>
void Run(const std::string& op, benchmark::State& state) {
    if (op == "Lookup") return Lookup<Kind>(state);
    if (op == "Insert") return Insert<Kind>(state);
    if (op == "Delete") return Delete<Kind>(state);
    if (op == "Range") return Range<Kind>(state);
    return Walk<Kind>(state);
}

// By size, then operation, so that ours and the two peers run close together.
void Register() {
    for (const int n : kSizes) {
        for (const char* op : kOperations) {
            auto add = [&](const char* kind, auto run) {
                benchmark::RegisterBenchmark(
                    (std::string(op) + "_" + kind).c_str(),
                    [op = std::string(op), run](benchmark::State& state) { run(op, state); })
                    ->Arg(n)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(2)
                    ->UseRealTime();
            };
            add("BTree", &Run<OurKind>);
            add("SQLite", &Run<PlainKind>);
            add("SQLiteIndex", &Run<IndexedKind>);
        }
    }
}

void PrintRatios(const bench_support::MedianReporter& reporter) {
    auto time = [&](const std::string& op, const char* kind, int n) {
        // Registered names read "<op>_<kind>/<n>/iterations:2".
        return reporter.RealSecondsOfPrefix(op + "_" + kind + "/" + std::to_string(n) + "/");
    };
    std::printf(
        "\nRatios of medians (time of our B-tree / time of SQLite; below 1 means ours is "
        "faster)\n");
    std::printf("%-8s %9s %11s %11s %11s %12s %12s\n", "", "entries", "B-tree ms", "SQLite ms",
                "index ms", "vs SQLite", "vs index");
    for (const char* op : kOperations) {
        for (const int n : kSizes) {
            const double ours = time(op, "BTree", n);
            const double plain = time(op, "SQLite", n);
            const double indexed = time(op, "SQLiteIndex", n);
            if (ours == 0 && plain == 0 && indexed == 0) continue;
            std::printf("%-8s %9d %11.2f %11.2f %11.2f %12.2f %12.2f\n", op, n, ours * 1e3,
                        plain * 1e3, indexed * 1e3,
                        bench_support::MedianReporter::Ratio(ours, plain),
                        bench_support::MedianReporter::Ratio(ours, indexed));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
