// The engine's B-tree beside std::multimap and SQLite, one run, one million
// entries of (32-bit key, record id) with many duplicate keys:
//   - random inserts (SQLite: an in-memory table with an index on (k, id),
//     prepared statements, one transaction; our tree: one session, committed
//     at the end, on the in-memory page manager that lends its pages as the
//     memory engine does);
//   - one million point lookups of random keys (the first entry of the key);
//   - an ordered walk over every entry.
// Prints the times side by side and the ratios at the end.

#include "engine/storage/btree.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/record_id.h"
#include "tests/support/engine/memory_page_manager.h"

namespace {

constexpr int kEntries = 1000000;
constexpr std::int32_t kKeyRange = 250000;  // about four entries per key
constexpr std::int32_t kSession = 0;

const std::vector<std::int32_t>& InsertKeys() {
    static const std::vector<std::int32_t> keys = [] {
        std::mt19937 rng(1);
        std::uniform_int_distribution<std::int32_t> dist(0, kKeyRange - 1);
        std::vector<std::int32_t> v(kEntries);
        for (auto& k : v) k = dist(rng);
        return v;
    }();
    return keys;
}

const std::vector<std::int32_t>& LookupKeys() {
    static const std::vector<std::int32_t> keys = [] {
        std::mt19937 rng(2);
        std::uniform_int_distribution<std::int32_t> dist(0, kKeyRange - 1);
        std::vector<std::int32_t> v(kEntries);
        for (auto& k : v) k = dist(rng);
        return v;
    }();
    return keys;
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
    }
    ~OurTree() {
        try {
            manager_.ApplyChanges(kSession);
        } catch (...) {
        }
    }

    void Insert(std::int32_t key, std::int32_t id) {
        std::uint8_t k[5] = {0};
        zeb::StoreI32(k + 1, key);
        std::uint8_t v[6];
        zeb::StoreRecordId(v, {id, 0});
        Tree().Insert(kSession, k, path_, v);
    }
    void Commit() { manager_.ApplyChanges(kSession); }
    // Record id of the first entry with the key, -1 when there is none.
    std::int32_t Lookup(std::int32_t key) {
        std::uint8_t k[5] = {0};
        zeb::StoreI32(k + 1, key);
        zeb::TZEBBTree tree = Tree();
        if (!tree.FindByCondition(kSession, true, path_, zeb::TZEBBTreeCondition::Equal, k))
            return -1;
        std::uint8_t v[6];
        tree.ReadEntryAt(kSession, path_, nullptr, v);
        return zeb::LoadRecordId(v).Number;
    }
    std::int64_t Walk() {
        std::int64_t sum = 0;
        zeb::TZEBBTree tree = Tree();
        if (!tree.First(kSession, path_)) return 0;
        std::uint8_t k[5];
        std::uint8_t v[6];
        do {
            tree.ReadEntryAt(kSession, path_, k, v);
            sum += zeb::LoadI32(k + 1) + zeb::LoadRecordId(v).Number;
        } while (tree.Next(kSession, path_));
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
    SqliteTable() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
        Exec("CREATE TABLE t(k INTEGER, id INTEGER)");
        Exec("CREATE INDEX ik ON t(k, id)");
        insert_ = Prepare("INSERT INTO t(k, id) VALUES(?, ?)");
        lookup_ = Prepare("SELECT id FROM t WHERE k = ? ORDER BY k, id LIMIT 1");
        walk_ = Prepare("SELECT k, id FROM t ORDER BY k, id");
    }
    ~SqliteTable() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(lookup_);
        sqlite3_finalize(walk_);
        sqlite3_close(db_);
    }
    void Exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql);
    }
    void Insert(std::int32_t key, std::int32_t id) {
        sqlite3_bind_int(insert_, 1, key);
        sqlite3_bind_int(insert_, 2, id);
        if (sqlite3_step(insert_) != SQLITE_DONE) throw std::runtime_error("insert");
        sqlite3_reset(insert_);
    }
    std::int32_t Lookup(std::int32_t key) {
        sqlite3_bind_int(lookup_, 1, key);
        std::int32_t id = -1;
        if (sqlite3_step(lookup_) == SQLITE_ROW) id = sqlite3_column_int(lookup_, 0);
        sqlite3_reset(lookup_);
        return id;
    }
    std::int64_t Walk() {
        std::int64_t sum = 0;
        while (sqlite3_step(walk_) == SQLITE_ROW)
            sum += sqlite3_column_int(walk_, 0) + sqlite3_column_int(walk_, 1);
        sqlite3_reset(walk_);
        return sum;
    }

  private:
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql);
        return statement;
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* lookup_ = nullptr;
    sqlite3_stmt* walk_ = nullptr;
};

using Multimap = std::multimap<std::int32_t, std::int32_t>;

template <typename T>
void Fill(T& target) {
    const auto& keys = InsertKeys();
    for (int i = 0; i < kEntries; ++i) target.Insert(keys[i], i);
}

// Filled structures for the lookup and walk benchmarks, built once.
OurTree& FilledTree() {
    static OurTree* tree = [] {
        auto* t = new OurTree;
        Fill(*t);
        t->Commit();
        return t;
    }();
    return *tree;
}
SqliteTable& FilledSqlite() {
    static SqliteTable* table = [] {
        auto* t = new SqliteTable;
        t->Exec("BEGIN");
        Fill(*t);
        t->Exec("COMMIT");
        return t;
    }();
    return *table;
}
Multimap& FilledMultimap() {
    static Multimap* map = [] {
        auto* m = new Multimap;
        const auto& keys = InsertKeys();
        for (int i = 0; i < kEntries; ++i) m->emplace(keys[i], i);
        return m;
    }();
    return *map;
}

// ---- Benchmarks ---------------------------------------------------------------------------

void Insert_BTree(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<OurTree>();
        state.ResumeTiming();
        Fill(*tree);
        tree->Commit();
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void Insert_Multimap(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto map = std::make_unique<Multimap>();
        state.ResumeTiming();
        const auto& keys = InsertKeys();
        for (int i = 0; i < kEntries; ++i) map->emplace(keys[i], i);
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void Insert_SQLite(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<SqliteTable>();
        state.ResumeTiming();
        table->Exec("BEGIN");
        Fill(*table);
        table->Exec("COMMIT");
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

template <typename Get>
void Lookups(benchmark::State& state, Get&& get) {
    for (auto _ : state) {
        std::int64_t found = 0;
        for (const std::int32_t key : LookupKeys()) found += get(key) >= 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void Lookup_BTree(benchmark::State& state) {
    OurTree& tree = FilledTree();
    Lookups(state, [&](std::int32_t key) { return tree.Lookup(key); });
}
void Lookup_Multimap(benchmark::State& state) {
    Multimap& map = FilledMultimap();
    Lookups(state, [&](std::int32_t key) {
        auto it = map.find(key);
        return it == map.end() ? -1 : it->second;
    });
}
void Lookup_SQLite(benchmark::State& state) {
    SqliteTable& table = FilledSqlite();
    Lookups(state, [&](std::int32_t key) { return table.Lookup(key); });
}

void Walk_BTree(benchmark::State& state) {
    OurTree& tree = FilledTree();
    for (auto _ : state) benchmark::DoNotOptimize(tree.Walk());
    state.SetItemsProcessed(state.iterations() * kEntries);
}
void Walk_Multimap(benchmark::State& state) {
    Multimap& map = FilledMultimap();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const auto& [k, id] : map) sum += k + id;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
void Walk_SQLite(benchmark::State& state) {
    SqliteTable& table = FilledSqlite();
    for (auto _ : state) benchmark::DoNotOptimize(table.Walk());
    state.SetItemsProcessed(state.iterations() * kEntries);
}

#define TORVANE_BTREE_BENCH(name) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()

TORVANE_BTREE_BENCH(Insert_BTree);
TORVANE_BTREE_BENCH(Insert_Multimap);
TORVANE_BTREE_BENCH(Insert_SQLite);
TORVANE_BTREE_BENCH(Lookup_BTree);
TORVANE_BTREE_BENCH(Lookup_Multimap);
TORVANE_BTREE_BENCH(Lookup_SQLite);
TORVANE_BTREE_BENCH(Walk_BTree);
TORVANE_BTREE_BENCH(Walk_Multimap);
TORVANE_BTREE_BENCH(Walk_SQLite);

// Keeps the real time of every run for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void PrintRatios() const {
        std::printf(
            "\nRatios (time of our B-tree / time of the peer; below 1 means ours is faster)\n");
        std::printf("%-8s %14s %14s %14s %12s %12s\n", "", "B-tree ms", "multimap ms", "SQLite ms",
                    "vs multimap", "vs SQLite");
        for (const char* op : {"Insert", "Lookup", "Walk"}) {
            const double ours = Time(std::string(op) + "_BTree");
            const double map = Time(std::string(op) + "_Multimap");
            const double sqlite = Time(std::string(op) + "_SQLite");
            std::printf("%-8s %14.1f %14.1f %14.1f %12.2f %12.2f\n", op, ours, map, sqlite,
                        map > 0 ? ours / map : 0, sqlite > 0 ? ours / sqlite : 0);
        }
    }

  private:
    double Time(const std::string& prefix) const {
        for (const auto& [name, time] : times_) {
            if (name.rfind(prefix, 0) == 0) return time;
        }
        return 0;
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
