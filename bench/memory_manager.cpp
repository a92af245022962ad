// The engine's guarded blocks against plain malloc/free, for the buffer sizes
// the engine uses most (keys, records, pages).
#include "engine/core/memory_manager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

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

BENCHMARK_MAIN();
