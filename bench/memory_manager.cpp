// The engine's guarded blocks against plain malloc/free, for the buffer sizes
// the engine uses most (keys, records, pages). The table at the end gives the
// cost of a GetMem and FreeAndNillMem pair relative to malloc and free, from
// the medians of the repetitions.
#include "engine/core/memory_manager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/median_reporter.h"

namespace {

constexpr int kSizes[] = {16, 256, 4096};

void BM_MemoryManagerGetFree(benchmark::State& state) {
    auto& mm = zeb::MemoryManager();
    const auto size = state.range(0);
    for (auto _ : state) {
        void* p = mm.GetMem(size);
        benchmark::DoNotOptimize(p);
        mm.FreeAndNillMem(p);
    }
}

void BM_MallocFree(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

BENCHMARK(BM_MemoryManagerGetFree)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nGetMem + FreeAndNillMem relative to malloc + free (median CPU time):\n");
    for (int size : kSizes) {
        const std::string arg = "/" + std::to_string(size);
        const double ours = reporter.CpuSeconds("BM_MemoryManagerGetFree" + arg);
        const double peer = reporter.CpuSeconds("BM_MallocFree" + arg);
        std::printf("%6d bytes: x%.2f\n", size, bench_support::MedianReporter::Ratio(ours, peer));
    }
    return 0;
}
