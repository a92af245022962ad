// Text comparison of the engine's collation against the C library's strcmp
// (byte order) and strcoll (the locale's order), on the same pairs of words in
// one run. Prints nanoseconds per comparison and the ratio to strcmp.

#include "engine/core/string_compare.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/codec.h"

namespace {

// Every iteration compares all 4096 pairs of one set; items processed and the nanoseconds per
// comparison divide by this.
constexpr int kPairs = 4096;

// 18 stems with 40 variants each give 720 words; the three word vectors are index-aligned, so a
// pair of indexes names the same two words in every encoding.
struct Corpus {
    std::vector<std::string> ansi;     // Windows-1252
    std::vector<std::string> utf8;     // the same words for strcoll
    std::vector<std::u16string> wide;  // the same words as UTF-16
    // Two sets of pairs: random words (they mostly differ in the first
    // characters) and neighbours in sorted order (long equal starts, often
    // differing only in accents or case, as keys on one B-tree page do).
    std::vector<std::pair<int, int>> pairs[2];
    // Holds the first name in the candidate list that setlocale accepts.
    std::string locale = "C";
};

const Corpus& TheCorpus() {
    // The corpus is built once; the fixed seed 42 draws the same random pairs on every run.
    static const Corpus corpus = [] {
        Corpus c;
        const char* stems[] = {"Müller",   "Straße", "Prüfung", "Härte", "Messung",   "Werte",
                               "Toleranz", "Kraft",  "Probe",   "Kurve", "test",      "value",
                               "sample",   "Zürich", "café",    "Öl",    "Übersicht", "résumé"};
        std::mt19937 random(42);
        for (const char* stem : stems) {
            for (int n = 0; n < 40; ++n) {
                std::string utf8 = stem;
                // Variants by n: 1 gives "Müller 1", 2 gives "2-Müller", 3 gives "Müllers", and 4
                // is uppercased through the engine, which gives "MÜLLER 4". n = 19 combines three
                // rules: "MÜLLER 19s".
                if (n % 5 == 4)
                    utf8 = rtl::AnsiToUtf8(zeb::AnsiUpperCaseEngine(rtl::Utf8ToAnsi(utf8)));
                if (n % 3 == 1) utf8 += " " + std::to_string(n);
                if (n % 3 == 2) utf8 = std::to_string(n) + "-" + utf8;
                if (n % 4 == 3) utf8 += "s";
                c.utf8.push_back(utf8);
                c.ansi.push_back(rtl::Utf8ToAnsi(utf8));
                c.wide.push_back(rtl::Utf8ToWide(utf8));
            }
        }
        std::uniform_int_distribution<int> pick(0, static_cast<int>(c.ansi.size()) - 1);
        for (int i = 0; i < kPairs; ++i) c.pairs[0].emplace_back(pick(random), pick(random));
        std::vector<int> order(c.ansi.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        // The words are sorted with the engine's own text comparison, so neighbours in this order
        // share long common starts.
        std::sort(order.begin(), order.end(), [&c](int a, int b) {
            return zeb::CompareAnsiText(c.ansi[a], c.ansi[b], true) < 0;
        });
        for (int i = 0; i < kPairs; ++i) {
            // k cycles through 0 to 718, so the 4096 pairs pass through all 719 adjacent pairs
            // about 5.7 times.
            const std::size_t k = static_cast<std::size_t>(i) % (order.size() - 1);
            c.pairs[1].emplace_back(order[k], order[k + 1]);
        }
        // setlocale changes LC_COLLATE for the whole process, which is what strcoll uses; "C"
        // comes last because it is always available.
        for (const char* name : {"de_DE.UTF-8", "en_US.UTF-8", "C.UTF-8", "C"}) {
            if (std::setlocale(LC_COLLATE, name) != nullptr) {
                c.locale = name;
                break;
            }
        }
        return c;
    }();
    return corpus;
}

template <typename Compare>
void RunPairs(benchmark::State& state, Compare compare) {
    const Corpus& c = TheCorpus();
    for (auto _ : state) {
        int sum = 0;
        for (const auto& [a, b] : c.pairs[state.range(0)]) sum += compare(c, a, b) < 0;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void Strcmp(benchmark::State& state) {
    // strcmp gets the Windows-1252 bytes, while strcoll below gets the UTF-8 form, which the
    // chosen locale expects.
    RunPairs(state, [](const Corpus& c, int a, int b) {
        return std::strcmp(c.ansi[a].c_str(), c.ansi[b].c_str());
    });
}

void Strcoll(benchmark::State& state) {
    RunPairs(state, [](const Corpus& c, int a, int b) {
        return std::strcoll(c.utf8[a].c_str(), c.utf8[b].c_str());
    });
}

void AnsiCaseSensitive(benchmark::State& state) {
    RunPairs(state, [](const Corpus& c, int a, int b) {
        return zeb::CompareAnsiBuffers(c.ansi[a].c_str(), c.ansi[b].c_str(), -1, false);
    });
}

void AnsiCaseInsensitive(benchmark::State& state) {
    RunPairs(state, [](const Corpus& c, int a, int b) {
        return zeb::CompareAnsiBuffers(c.ansi[a].c_str(), c.ansi[b].c_str(), -1, true);
    });
}

void WideCaseSensitive(benchmark::State& state) {
    RunPairs(state, [](const Corpus& c, int a, int b) {
        return zeb::CompareWideBuffers(c.wide[a].c_str(), c.wide[b].c_str(), -1, false);
    });
}

void WideCaseInsensitive(benchmark::State& state) {
    RunPairs(state, [](const Corpus& c, int a, int b) {
        return zeb::CompareWideBuffers(c.wide[a].c_str(), c.wide[b].c_str(), -1, true);
    });
}

BENCHMARK(Strcmp)->ArgName("neighbours")->Arg(0)->Arg(1);
BENCHMARK(Strcoll)->ArgName("neighbours")->Arg(0)->Arg(1);
BENCHMARK(AnsiCaseSensitive)->ArgName("neighbours")->Arg(0)->Arg(1);
BENCHMARK(AnsiCaseInsensitive)->ArgName("neighbours")->Arg(0)->Arg(1);
BENCHMARK(WideCaseSensitive)->ArgName("neighbours")->Arg(0)->Arg(1);
BENCHMARK(WideCaseInsensitive)->ArgName("neighbours")->Arg(0)->Arg(1);

// Keeps the time per comparison of every benchmark for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    // Stores the real time per comparison, keyed by names such as "Strcmp/neighbours:1". Runs with
    // zero iterations are skipped to avoid dividing by zero.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations == 0) continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            ns_per_compare_[run.benchmark_name()] = seconds * 1e9 / kPairs;
        }
    }

    void PrintSummary() const {
        std::printf("\nstrcoll locale: %s; %d word pairs per iteration\n",
                    TheCorpus().locale.c_str(), kPairs);
        for (const char* set : {"neighbours:0", "neighbours:1"}) {
            // Index 11 is the digit after "neighbours:", so "0" selects the random set and "1" the
            // neighbouring set.
            std::printf("\n%s pairs\n", set[11] == '0' ? "random" : "neighbouring");
            std::printf("%-22s %12s %12s\n", "comparison", "ns/compare", "x strcmp");
            const auto base = ns_per_compare_.find(std::string("Strcmp/") + set);
            for (const char* name :
                 {"Strcmp", "Strcoll", "AnsiCaseSensitive", "AnsiCaseInsensitive",
                  "WideCaseSensitive", "WideCaseInsensitive"}) {
                const auto it = ns_per_compare_.find(std::string(name) + "/" + set);
                if (it == ns_per_compare_.end()) continue;
                // The ratio is printed as 0 when the strcmp entry for that set is missing or
                // measured no time.
                const double ratio = base != ns_per_compare_.end() && base->second > 0
                                         ? it->second / base->second
                                         : 0;
                std::printf("%-22s %12.2f %12.2f\n", name, it->second, ratio);
            }
        }
    }

  private:
    std::map<std::string, double> ns_per_compare_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Building the corpus and setting the locale here keeps both out of the first benchmark's
    // timing.
    TheCorpus();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
