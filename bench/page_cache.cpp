// The page manager's per-session page cache at 1 000 and at 100 000 cached
// pages, on the in-memory page manager that lends its pages as the memory
// engine does (so the cache's own work is what is measured):
//   - Hit: GetPage and ReleasePage of a random cached page;
//   - Miss: GetPage and ReleasePage of a page that is not cached, the least
//     recently used one dropped (pages taken in a cycle over twice the limit);
//   - Commit: a session modifies P = as many pages as are cached and commits
//     them (time per page).
// The peer of each operation is the same operation at 1 000 pages: the costs
// should not depend on how many pages are cached, so the ratios should be
// near 1.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/median_reporter.h"
#include "engine/storage/pages/page_manager.h"
#include "tests/support/engine/memory_page_manager.h"

namespace {

constexpr std::int32_t kSession = 0;
constexpr int kSizes[] = {1000, 100000};
constexpr int kOperationsPerIteration = 100000;

// A store of twice `cached` pages with a cache limit of `cached` pages.
struct Store {
    explicit Store(int cached)
        : manager(testing_support::MemoryPageManager::Options{4096, 0, true}) {
        manager.SetCacheLimit(cached);
        for (int i = 0; i < 2 * cached; ++i) {
            zeb::TZEBPage* page = manager.NewPage(kSession, zeb::kAnyPageType);
            manager.ReleasePage(*page);
        }
        manager.ApplyChanges(kSession);
    }
    testing_support::MemoryPageManager manager;
};

Store& StoreOf(int cached) {
    static std::map<int, std::unique_ptr<Store>> stores;
    auto& slot = stores[cached];
    if (!slot) slot = std::make_unique<Store>(cached);
    return *slot;
}

// A function of its own, so that an instruction profile can count it alone
// (valgrind --tool=callgrind --toggle-collect='*::Touch(*').
[[gnu::noinline]] void Touch(zeb::TZEBPageManager& manager, std::int32_t page_no) {
    zeb::TZEBPage* page = manager.GetPage(kSession, page_no, zeb::kAnyPageType, true);
    manager.ReleasePage(*page);
}

void Hit(benchmark::State& state) {
    const int cached = static_cast<int>(state.range(0));
    auto& manager = StoreOf(cached).manager;
    for (std::int32_t p = 0; p < cached; ++p) Touch(manager, p);
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int32_t> any(0, cached - 1);
    std::vector<std::int32_t> pages(kOperationsPerIteration);
    for (auto& p : pages) p = any(rng);
    for (auto _ : state) {
        for (const std::int32_t p : pages) Touch(manager, p);
    }
    state.SetItemsProcessed(state.iterations() * kOperationsPerIteration);
}

void Miss(benchmark::State& state) {
    const int cached = static_cast<int>(state.range(0));
    auto& manager = StoreOf(cached).manager;
    std::int32_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kOperationsPerIteration; ++i) {
            Touch(manager, next);
            if (++next == 2 * cached) next = 0;
        }
    }
    state.SetItemsProcessed(state.iterations() * kOperationsPerIteration);
}

void Commit(benchmark::State& state) {
    const int cached = static_cast<int>(state.range(0));
    auto& manager = StoreOf(cached).manager;
    // Pages in random order, so that the commit must put them in page order.
    std::vector<std::int32_t> pages(static_cast<std::size_t>(cached));
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = static_cast<std::int32_t>(2 * i);
    std::shuffle(pages.begin(), pages.end(), std::mt19937(9));
    for (auto _ : state) {
        for (const std::int32_t p : pages) {
            zeb::TZEBPage* page = manager.GetPage(kSession, p, zeb::kAnyPageType, true);
            page->modified = true;
            manager.ReleasePage(*page);
        }
        manager.ApplyChanges(kSession);
    }
    state.SetItemsProcessed(state.iterations() * cached);
}

}  // namespace

int main(int argc, char** argv) {
    for (const int n : kSizes) {
        benchmark::RegisterBenchmark("Hit", Hit)->Arg(n)->Iterations(5);
        benchmark::RegisterBenchmark("Miss", Miss)->Arg(n)->Iterations(5);
        benchmark::RegisterBenchmark("Commit", Commit)->Arg(n)->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nRatios of medians (ns per page at 100 000 cached pages / at 1 000)\n");
    std::printf("%-8s %14s %14s %10s\n", "", "1 000 ns", "100 000 ns", "ratio");
    const struct {
        const char* name;
        double per_iteration;
    } operations[] = {
        {"Hit", kOperationsPerIteration}, {"Miss", kOperationsPerIteration}, {"Commit", 0}};
    for (const auto& op : operations) {
        double ns[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const double per = op.per_iteration > 0 ? op.per_iteration : kSizes[i];
            const std::string prefix = std::string(op.name) + "/" + std::to_string(kSizes[i]) + "/";
            ns[i] = reporter.RealSecondsOfPrefix(prefix) / per * 1e9;
        }
        std::printf("%-8s %14.1f %14.1f %10.2f\n", op.name, ns[0], ns[1],
                    bench_support::MedianReporter::Ratio(ns[1], ns[0]));
    }
    benchmark::Shutdown();
    return 0;
}
