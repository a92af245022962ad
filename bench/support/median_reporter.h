#pragma once
// A console reporter that also keeps, for every benchmark, the median of the
// times of its runs (each repetition is one run), so that the ratio tables the
// benchmark programs print at the end compare medians: one slow repetition on
// a busy machine does not move them, and aggregate rows (mean, stddev, cv)
// never stand in for a time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            Times& times = times_[run.benchmark_name()];
            times.real.push_back(run.GetAdjustedRealTime() / unit);
            times.cpu.push_back(run.GetAdjustedCPUTime() / unit);
            // Counters of CountResources (resource_use.h), per iteration.
            for (const char* name : {"sys_ms", "faults"}) {
                const auto counter = run.counters.find(name);
                if (counter != run.counters.end())
                    times.counters[name].push_back(counter->second.value);
            }
        }
    }

    // Median seconds per iteration of the benchmark with this exact name
    // (without the "/repeats:N" suffix), 0 when it did not run.
    double RealSeconds(const std::string& name) const { return Median(name, false); }
    double CpuSeconds(const std::string& name) const { return Median(name, true); }

    // The same for the first benchmark whose name starts with the prefix.
    double RealSecondsOfPrefix(const std::string& prefix) const {
        for (const auto& [name, times] : times_) {
            if (name.rfind(prefix, 0) == 0) return Median(name, false);
        }
        return 0;
    }

    // The median of a counter over the runs of the first benchmark whose
    // name starts with the prefix; -1 when it has none.
    double CounterOfPrefix(const std::string& prefix, const std::string& counter) const {
        for (const auto& [name, times] : times_) {
            if (name.rfind(prefix, 0) != 0) continue;
            const auto found = times.counters.find(counter);
            if (found == times.counters.end() || found->second.empty()) return -1;
            std::vector<double> values = found->second;
            std::sort(values.begin(), values.end());
            const std::size_t n = values.size();
            return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        }
        return -1;
    }

    // ours / peer, 0 when either is missing.
    static double Ratio(double ours, double peer) {
        return ours > 0 && peer > 0 ? ours / peer : 0.0;
    }

    // The table the comparing programs print last: per operation the medians
    // of "<operation>_Ours/..." and "<operation>_<peer>/..." in ms and their
    // ratio; where the peer also ran in its exclusive locking mode
    // ("<operation>_<peer>Excl/..."), that median and ratio beside them.
    template <typename Operations>
    void PrintOursVersusPeer(const Operations& operations, const char* peer = "SQLite") const {
        std::printf("\nRatios of medians (our time / %s's; below 1 means ours is faster)\n", peer);
        std::printf("%-16s %12s %12s %8s %12s %8s\n", "", "ours ms", peer, "ratio", "exclusive",
                    "ratio");
        for (const auto& op : operations) {
            const std::string name(op);
            const double ours = RealSecondsOfPrefix(name + "_Ours/");
            const double other = RealSecondsOfPrefix(name + "_" + peer + "/");
            const double exclusive = RealSecondsOfPrefix(name + "_" + peer + "Excl/");
            std::printf("%-16s %12.3f %12.3f %8.2f", name.c_str(), ours * 1e3, other * 1e3,
                        Ratio(ours, other));
            if (exclusive > 0) {
                std::printf(" %12.3f %8.2f", exclusive * 1e3, Ratio(ours, exclusive));
            } else {
                std::printf(" %12s %8s", "-", "-");
            }
            std::printf("\n");
        }
        PrintResources(operations, peer);
    }

    // Where the benchmarks counted them (CountResources): CPU time, system
    // time and page faults per run of ours, the peer and the peer exclusive.
    template <typename Operations>
    void PrintResources(const Operations& operations, const char* peer) const {
        bool any = false;
        for (const auto& op : operations)
            any = any || CounterOfPrefix(std::string(op) + "_Ours/", "faults") >= 0;
        if (!any) return;
        std::printf("\nPer run: CPU ms (user + system), system ms and minor page faults\n");
        std::printf("%-16s %9s %9s %9s | %9s %9s %9s | %9s %9s %9s\n", "", "ours cpu", "sys",
                    "faults", "peer cpu", "sys", "faults", "excl cpu", "sys", "faults");
        for (const auto& op : operations) {
            const std::string name(op);
            std::printf("%-16s", name.c_str());
            const std::string sides[] = {"_Ours/", std::string("_") + peer + "/",
                                         std::string("_") + peer + "Excl/"};
            for (const std::string& side : sides) {
                const double cpu = CpuSecondsOfPrefix(name + side) * 1e3;
                const double sys = CounterOfPrefix(name + side, "sys_ms");
                const double faults = CounterOfPrefix(name + side, "faults");
                if (sys < 0) {
                    std::printf(" %9s %9s %9s |", "-", "-", "-");
                } else {
                    std::printf(" %9.3f %9.3f %9.0f |", cpu, sys, faults);
                }
            }
            std::printf("\n");
        }
    }

    double CpuSecondsOfPrefix(const std::string& prefix) const {
        for (const auto& [name, times] : times_) {
            if (name.rfind(prefix, 0) == 0) return Median(name, true);
        }
        return 0;
    }

  private:
    struct Times {
        std::vector<double> real;
        std::vector<double> cpu;
        std::map<std::string, std::vector<double>> counters;
    };

    static std::string Base(const std::string& name) {
        const auto at = name.find("/repeats:");
        return at == std::string::npos ? name : name.substr(0, at);
    }

    double Median(const std::string& wanted, bool cpu) const {
        std::vector<double> values;
        for (const auto& [name, times] : times_) {
            if (Base(name) != Base(wanted)) continue;
            const std::vector<double>& source = cpu ? times.cpu : times.real;
            values.insert(values.end(), source.begin(), source.end());
        }
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    std::map<std::string, Times> times_;
};

// Runs the registered benchmarks and prints the table of ratios; false when
// an argument was not understood.
template <typename Operations>
bool RunAndPrintRatios(int& argc, char** argv, const Operations& operations) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintOursVersusPeer(operations);
    benchmark::Shutdown();
    return true;
}

}  // namespace bench_support
