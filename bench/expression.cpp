// A compiled filter evaluated over 100 000 record buffers, beside the same
// predicate written directly in C++ over the same buffers. Prints nanoseconds
// per row (medians of the repetitions) and the ratio of the two.
//
//   and: Type = 'M' and LaufendeNr >= 100 and Haerte < 50.0
//   or:  Type = 'M'and ParityCode = 'S'or Type = 'X'   (the device filter)

#include "engine/core/sql/expression.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/median_reporter.h"
#include "engine/core/byte_order.h"
#include "engine/core/cursor.h"
#include "engine/core/field_defs.h"
#include "engine/core/null_bitmap.h"

namespace {

using D = zeb::TZEBDataType;

// Each pass evaluates every one of these rows once; main divides the median pass time by this
// count to get the time per row.
constexpr int kRows = 100000;

// A cursor over nothing but its field definitions; the benchmark lays out the
// records itself.
class BenchCursor final : public zeb::TZEBCursor {
  public:
    // The layout is built only from field definitions, so the offsets and RecordBufferSize that
    // Table reads come from CalcRecordLayout below.
    BenchCursor() {
        FieldDefs = std::make_unique<zeb::TZEBFieldDefs>();
        const std::pair<const char*, D> fields[] = {{"Type", D::String},
                                                    {"ParityCode", D::String},
                                                    {"LaufendeNr", D::Integer},
                                                    {"Haerte", D::Float}};
        for (const auto& [name, type] : fields) {
            zeb::TZEBFieldDef& def = FieldDefs->AddFieldDef();
            def.SetName(name);
            // Text fields get 1 as the size argument and the others 0. Direct below treats a text
            // as matching only when the byte after its one character is zero.
            def.SetDataType(type, type == D::String ? 1 : 0);
        }
        // This must run after all four fields are added, because it sets each BufferOffset and
        // RecordBufferSize, and Table reads both.
        CalcRecordLayout();
        VisibleFieldDefs = std::make_unique<zeb::TZEBFieldDefs>();
    }

    // Because it is [[noreturn]], the overrides below that return a value can end in No() without
    // a return statement. Any call into them throws a logic_error.
    [[noreturn]] static void No() { throw std::logic_error("not used by the benchmark"); }
    void CreateTable(const zeb::TZEBFieldDefs&, const zeb::TZEBIndexDefs&,
                     const zeb::TZEBConstraintDefs&) override {
        No();
    }
    void DeleteTable() override { No(); }
    void EmptyTable() override { No(); }
    void RenameTable(std::string_view) override { No(); }
    void InitFieldDefs() override {}
    void OpenTable(const zeb::TZEBFieldDefs*, const zeb::TZEBIndexDefs*,
                   const zeb::TZEBConstraintDefs*) override {}
    void CloseTable() override {}
    void Lock() override {}
    void Unlock() override {}
    bool LockTable(zeb::TZEBTableLockType, std::int32_t, std::int32_t, bool) override {
        return true;
    }
    bool UnlockTable(zeb::TZEBTableLockType, bool) override { return true; }
    void AddIndex(const zeb::TZEBIndexDef&) override { No(); }
    void DeleteIndex(std::string_view) override { No(); }
    void DeleteAllIndexes() override { No(); }
    void CreateTemporaryIndex(rtl::TStringList&, rtl::TStringList&, rtl::TStringList&, std::string&,
                              bool&) override {
        No();
    }
    bool FindIndexForFields(rtl::TStringList&, rtl::TStringList&, rtl::TStringList&) override {
        No();
    }
    void CopyFieldTo(std::int32_t, bool, zeb::TZEBCursor&, std::int32_t) override { No(); }
    // Zeroes exactly RecordBufferSize bytes, the size that CalcRecordLayout set.
    void InitRecord(void* record, bool) override {
        std::memset(record, 0, static_cast<std::size_t>(RecordBufferSize));
    }
    // Reports kRows even though the cursor holds no rows itself.
    std::int64_t GetRecordCount() override { return kRows; }
    db::TGetResult GetRecord(db::TGetMode) override { No(); }
    void SetRecNo(std::int64_t) override { No(); }
    std::int64_t GetRecNo() override { No(); }
    void First() override { No(); }
    void Last() override { No(); }
    void Insert() override { No(); }
    void Edit() override { No(); }
    void Cancel(bool) override { No(); }
    void Post(bool) override { No(); }
    void Delete() override { No(); }
    void SetTemporaryIndex(rtl::TStringList&, rtl::TStringList&, rtl::TStringList&) override {
        No();
    }
    void SetFilter(std::string_view, bool, bool) override { No(); }
    void CancelFilter() override { No(); }
    bool Locate(std::string_view, const rtl::Variant&, db::TLocateOptions) override { No(); }
    bool FindKey(bool) override { No(); }
    bool LocateValue(std::string_view, std::uint8_t, const zeb::TZEBVariant&) override { No(); }
    zeb::TZEBStream* OpenBlob(bool, bool, bool, std::uint8_t, std::int32_t) override { No(); }
    void CloseBlob(std::int32_t) override { No(); }
    void FreeBlobs(bool) override {}
    std::int64_t GetLastAutoincValue(std::int32_t) override { No(); }
    void StartStatement() override { No(); }
    void CommitStatement() override { No(); }
    void RollbackStatement() override { No(); }
    bool CheckConstraints(bool) override { No(); }
};

// Owns the 100 000 record buffers and the byte offset of each field, so Direct can read the same
// bytes that the compiled filter reads.
struct Table {
    BenchCursor cursor;
    std::vector<std::vector<unsigned char>> records;
    std::int32_t type_at = 0, parity_at = 0, nr_at = 0, haerte_at = 0;

    Table() {
        // Indexes 0 to 3 follow the order in which BenchCursor added the fields.
        const auto offset = [this](int i) { return cursor.FieldDefs->GetFieldDef(i).BufferOffset; };
        type_at = offset(0);
        parity_at = offset(1);
        nr_at = offset(2);
        haerte_at = offset(3);
        // The fixed seed gives identical records on every run, so the "kept" counters can be
        // compared between runs and between compiled and direct.
        std::mt19937 random(7);
        // 'M' appears twice, so about two rows in five have Type 'M'; about a third have
        // ParityCode 'S'.
        const char types[] = {'M', 'M', 'X', 'S', 'Y'};
        const char parities[] = {'S', 'N', 'E'};
        records.resize(kRows);
        for (int row = 0; row < kRows; ++row) {
            auto& record = records[row];
            record.assign(static_cast<std::size_t>(cursor.RecordBufferSize), 0);
            record[type_at] = static_cast<unsigned char>(types[random() % 5]);
            record[parity_at] = static_cast<unsigned char>(parities[random() % 3]);
            // LaufendeNr is the row number, so rows 0 to 99 fail "LaufendeNr >= 100".
            zeb::StoreI32(&record[nr_at], row);
            // Haerte ranges from 0.00 to 99.99; for example, a draw of 4999 gives 49.99, which
            // passes "< 50.0", while 5000 gives 50.00, which fails.
            zeb::StoreF64(&record[haerte_at], static_cast<double>(random() % 10000) / 100.0);
            // Every tenth Haerte is NULL.
            if (row % 10 == 9) zeb::SetBufferBit(true, 3, record.data());
        }
    }
};

// The function-local static builds the table once, on the first call, and every benchmark then
// shares it. That first call comes before the timed loop, so building the table is not timed.
const Table& TheTable() {
    static const Table table;
    return table;
}

// Index 0 is "and" and index 1 is "or", matching the names array in main.
const char* const kFilters[] = {"Type = 'M' and LaufendeNr >= 100 and Haerte < 50.0",
                                "Type = 'M'and ParityCode = 'S'or Type = 'X'"};

// The filter is parsed once, outside the timed loop, so only evaluation is measured. The
// const_cast is there because ParseFilter takes a non-const cursor.
void Compiled(benchmark::State& state, int filter) {
    const Table& table = TheTable();
    zeb::TZEBExpression expression;
    expression.ParseFilter(const_cast<BenchCursor*>(&table.cursor), kFilters[filter], false, false);
    std::int64_t kept = 0;
    for (auto _ : state) {
        for (const auto& record : table.records) {
            // The expression is pointed at each record in turn before it is evaluated; no data is
            // copied into the cursor.
            expression.SetRecordBuffer(record.data(), 0);
            kept += expression.IsTrue() ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(kept);
    // Rows kept per pass; this should equal the direct variant's figure when both agree on the
    // filter.
    state.counters["kept"] = static_cast<double>(kept) / static_cast<double>(state.iterations());
}

// The same predicates over the same bytes, as a programmer would write them:
// NULL bits, a byte for the one-character texts, loads for the numbers.
void Direct(benchmark::State& state, int filter) {
    // Reads the same shared records as Compiled, so both variants walk the same memory.
    const Table& table = TheTable();
    std::int64_t kept = 0;
    for (auto _ : state) {
        for (const auto& record : table.records) {
            const unsigned char* r = record.data();
            // A text matches only when its NULL bit is clear, its single byte equals c, and the
            // next byte is zero.
            const auto text_is = [r](int field, std::int32_t at, char c) {
                return !zeb::GetBufferBit(field, r) && r[at] == static_cast<unsigned char>(c) &&
                       r[at + 1] == 0;
            };
            bool keep;
            if (filter == 0) {
                // A NULL field makes its comparison false, so each NULL bit is tested before its
                // value is loaded. Rows 9, 19, 29 and so on, whose Haerte is NULL, are never kept.
                keep = text_is(0, table.type_at, 'M') && !zeb::GetBufferBit(2, r) &&
                       zeb::LoadI32(r + table.nr_at) >= 100 && !zeb::GetBufferBit(3, r) &&
                       zeb::LoadF64(r + table.haerte_at) < 50.0;
            } else {
                // The grouping follows "and" binding tighter than "or" in the filter text.
                keep = (text_is(0, table.type_at, 'M') && text_is(1, table.parity_at, 'S')) ||
                       text_is(0, table.type_at, 'X');
            }
            kept += keep ? 1 : 0;
        }
        // This stops the compiler from merging or hoisting work across passes.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(kept);
    state.counters["kept"] = static_cast<double>(kept) / static_cast<double>(state.iterations());
}

}  // namespace

// Registers four benchmarks, named "and/compiled", "and/direct", "or/compiled" and "or/direct",
// which the table below looks up by name.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* names[] = {"and", "or"};
    for (int filter = 0; filter < 2; ++filter) {
        benchmark::RegisterBenchmark((std::string(names[filter]) + "/compiled").c_str(), Compiled,
                                     filter)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(names[filter]) + "/direct").c_str(), Direct,
                                     filter)
            ->Unit(benchmark::kMillisecond);
    }
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Medians of the repetitions, per row.
    std::printf("\n%d record buffers per run\n", kRows);
    std::printf("%-6s %-52s %12s %12s %8s\n", "filter", "text", "compiled", "direct", "ratio");
    for (int filter = 0; filter < 2; ++filter) {
        // Median wall time of one whole pass of 100 000 rows.
        const double compiled = reporter.RealSeconds(std::string(names[filter]) + "/compiled");
        const double direct = reporter.RealSeconds(std::string(names[filter]) + "/direct");
        // Skips a filter unless both of its times are positive, so the division below never uses a
        // zero time.
        if (compiled <= 0 || direct <= 0) continue;
        // For example, 2 ms per pass gives 2e-3 × 1e9 / 100000 = 20 ns per row.
        std::printf("%-6s %-52s %9.1f ns %9.2f ns %8.1f\n", names[filter], kFilters[filter],
                    compiled * 1e9 / kRows, direct * 1e9 / kRows,
                    bench_support::MedianReporter::Ratio(compiled, direct));
    }
    return 0;
}
