#pragma once
// What a piece of work cost the process besides its time: CPU time in user
// and system mode and minor page faults (memory taken from the system and
// touched for the first time). System time and faults show memory given back
// and taken again, which instruction counts do not.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace bench_support {

struct ResourceUse {
    double user_seconds = 0;
    double system_seconds = 0;
    long minor_faults = 0;

    static ResourceUse Now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        ResourceUse use;
        use.user_seconds = static_cast<double>(usage.ru_utime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
        use.system_seconds = static_cast<double>(usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
        use.minor_faults = usage.ru_minflt;
        return use;
    }
    ResourceUse operator-(const ResourceUse& earlier) const {
        return {user_seconds - earlier.user_seconds, system_seconds - earlier.system_seconds,
                minor_faults - earlier.minor_faults};
    }
    ResourceUse& operator+=(const ResourceUse& more) {
        user_seconds += more.user_seconds;
        system_seconds += more.system_seconds;
        minor_faults += more.minor_faults;
        return *this;
    }
};

// For a Google Benchmark body: counts from construction to destruction
// (set-up done inside the loop with the timing paused included) and hands
// them to the benchmark's counters per iteration ("sys_ms", "faults"), which
// MedianReporter prints beside the times. Made right before the timed loop.
class CountResources {
  public:
    explicit CountResources(benchmark::State& state) : state_(state), start_(ResourceUse::Now()) {}
    ~CountResources() {
        const ResourceUse used = ResourceUse::Now() - start_;
        state_.counters["sys_ms"] =
            benchmark::Counter(used.system_seconds * 1e3, benchmark::Counter::kAvgIterations);
        state_.counters["faults"] = benchmark::Counter(static_cast<double>(used.minor_faults),
                                                       benchmark::Counter::kAvgIterations);
    }
    CountResources(const CountResources&) = delete;
    CountResources& operator=(const CountResources&) = delete;

  private:
    benchmark::State& state_;
    ResourceUse start_;
};

}  // namespace bench_support
