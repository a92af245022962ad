// The cursor's record bitmap (a sparse set with 64-bit positions) against the
// engine's dense bit array, on the positions a bitmap really holds: physical
// record numbers, and key-path numbers of a three-level index over 4-byte
// keys (fan-out 451), whose numbers are sparse. Half of the records are
// visible. Measured: building, the record number of a record (rank) and the
// record of a record number (select), and the bytes each structure holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/support/median_reporter.h"
#include "engine/core/bit_array.h"
#include "engine/storage/pages/sparse_bits.h"

namespace {

// Each entry stands for one record; only even-numbered entries are kept (see the loop), so every
// layout holds 500 000 visible positions.
constexpr std::int64_t kRecords = 1000000;
constexpr std::int64_t kFanOut = 451;
constexpr int kQueries = 1000;

// Positions of the visible records, ascending.
std::vector<std::int64_t> Positions(bool key_paths) {
    std::vector<std::int64_t> positions;
    std::int64_t entry = 0;
    // Each level's number runs from 1 to per_page (300), which stays below this base of 452, so
    // the key-path numbers ascend with entry and never collide. For example, i = j = k = 0 gives
    // (453 * 452 + 1) = 204 757.
    const std::int64_t base = kFanOut + 1;
    // Pages two thirds full, as after random inserts.
    const std::int64_t per_page = kFanOut * 2 / 3;
    // The first two loops test only entry, so all three loops stop together at the millionth
    // entry, partway through a page.
    for (std::int64_t i = 0; entry < kRecords; ++i) {
        for (std::int64_t j = 0; j < per_page && entry < kRecords; ++j) {
            for (std::int64_t k = 0; k < per_page && entry < kRecords; ++k, ++entry) {
                const std::int64_t position =
                    key_paths ? ((i + 1) * base + (j + 1)) * base + (k + 1) : entry;
                // The last kept entry is 999 998. Physically that gives 999 999 bits. As a key
                // path (i 11, j 33, k 98) it is 5458 * 452 + 99 = 2 467 115, about 2.5 times as
                // many bits.
                if (entry % 2 == 0) positions.push_back(position);
            }
        }
    }
    return positions;
}

const std::vector<std::int64_t>& Layout(bool key_paths) {
    // Function-local statics build each layout once and share it across every registered
    // benchmark.
    static const std::vector<std::int64_t> physical = Positions(false);
    static const std::vector<std::int64_t> paths = Positions(true);
    return key_paths ? paths : physical;
}

std::vector<std::int64_t> Queries(const std::vector<std::int64_t>& positions) {
    // The fixed seed gives every benchmark of a layout the same 1000 picks, so ours and dense
    // answer identical queries.
    std::mt19937_64 random(7);
    std::vector<std::int64_t> picks;
    for (int i = 0; i < kQueries; ++i) {
        // A pick is an ordinal into positions (0 to 499 999), not a position itself.
        picks.push_back(static_cast<std::int64_t>(random() % positions.size()));
    }
    return picks;
}

void BuildSparse(zeb::TZEBSparseBits& bits, const std::vector<std::int64_t>& positions) {
    bits.Clear();
    // The positions ascend, so back() is the largest and sizing to it plus one covers them all. An
    // empty vector is not allowed here.
    bits.SetSize(positions.back() + 1);
    for (std::int64_t p : positions) bits.SetBit(p, true);
}

void BuildDense(zeb::TZEBBitsArray& bits, const std::vector<std::int64_t>& positions) {
    bits.SetSize(0);
    // The int32 cast holds, because the largest key-path position is about 2.47 million.
    bits.SetSize(static_cast<std::int32_t>(positions.back() + 1));
    for (std::int64_t p : positions) bits.SetBit(static_cast<std::int32_t>(p), true);
}

void BM_Build(benchmark::State& state, bool key_paths, bool sparse) {
    const auto& positions = Layout(key_paths);
    zeb::TZEBSparseBits sparse_bits;
    zeb::TZEBBitsArray dense_bits;
    for (auto _ : state) {
        if (sparse) {
            BuildSparse(sparse_bits, positions);
        } else {
            BuildDense(dense_bits, positions);
        }
    }
    // Taken after the loop, from the last build. The dense size is its bit count over 8: about 125
    // 000 bytes for physical and 308 000 for key paths.
    state.counters["bytes"] = sparse ? static_cast<double>(sparse_bits.BlockBytes())
                                     : static_cast<double>(dense_bits.BitCount()) / 8;
}

void BM_RecNo(benchmark::State& state, bool key_paths, bool sparse) {
    const auto& positions = Layout(key_paths);
    const auto picks = Queries(positions);
    zeb::TZEBSparseBits sparse_bits;
    zeb::TZEBBitsArray dense_bits;
    if (sparse)
        BuildSparse(sparse_bits, positions);
    else
        BuildDense(dense_bits, positions);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int64_t pick : picks) {
            // Each query uses a position that is known to be set, so every lookup lands on a
            // visible record.
            const std::int64_t p = positions[static_cast<std::size_t>(pick)];
            sum += sparse ? sparse_bits.CountBefore(p)
                          : dense_bits.GetSetBitOrdinal(static_cast<std::int32_t>(p));
        }
        // The sum keeps the compiler from dropping the lookups.
        benchmark::DoNotOptimize(sum);
    }
}

void BM_RecordOfRecNo(benchmark::State& state, bool key_paths, bool sparse) {
    const auto& positions = Layout(key_paths);
    const auto picks = Queries(positions);
    zeb::TZEBSparseBits sparse_bits;
    zeb::TZEBBitsArray dense_bits;
    if (sparse)
        BuildSparse(sparse_bits, positions);
    else
        BuildDense(dense_bits, positions);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int64_t pick : picks) {
            // The pick is below the count of set bits (500 000), so the nth set bit always exists.
            sum += sparse ? sparse_bits.FindNthSetBit(pick)
                          : dense_bits.FindNthSetBit(static_cast<std::int32_t>(pick));
        }
        benchmark::DoNotOptimize(sum);
    }
}

// These names must match the ones registered and the lookups in main, or the summary finds no
// entry.
const char* const kLayouts[] = {"physical", "keypath3"};
const char* const kKinds[] = {"Build", "RecNo", "RecordOfRecNo"};

void Register() {
    for (int layout = 0; layout < 2; ++layout) {
        // Counting down registers "ours" before "dense" within each layout.
        for (int sparse = 1; sparse >= 0; --sparse) {
            const std::string suffix =
                std::string("/") + kLayouts[layout] + (sparse ? "/ours" : "/dense");
            benchmark::RegisterBenchmark(("Build" + suffix).c_str(), BM_Build, layout == 1,
                                         sparse == 1)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("RecNo" + suffix).c_str(), BM_RecNo, layout == 1,
                                         sparse == 1)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("RecordOfRecNo" + suffix).c_str(), BM_RecordOfRecNo,
                                         layout == 1, sparse == 1)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Register();
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-24s %14s %14s %8s\n", "median", "ours s", "dense s", "ratio");
    for (const char* kind : kKinds) {
        for (const char* layout : kLayouts) {
            // This rebuilds the registered name without its suffix, so that "/ours" and "/dense"
            // can be looked up in the reporter.
            const std::string name = std::string(kind) + "/" + layout;
            const double ours = reporter.RealSeconds(name + "/ours");
            const double dense = reporter.RealSeconds(name + "/dense");
            std::printf("%-24s %14.6f %14.6f %8.3f\n", name.c_str(), ours, dense,
                        bench_support::MedianReporter::Ratio(ours, dense));
        }
    }
    return 0;
}
