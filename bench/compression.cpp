// The engine's PPM coder beside zlib and bzip2, all through the engine's
// compression dispatch, on the same text and binary inputs: MB/s of
// compression and decompression, and the compressed size in percent of the
// input. Two tables follow the run: the time of each coder relative to zlib
// level 6 (from the medians of the repetitions) and the sizes relative to it.

#include "engine/core/compression.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/median_reporter.h"

namespace {

using zeb::TZEBCompressionAlgorithm;
using Bytes = std::vector<std::uint8_t>;

// 1 MiB (1 048 576 bytes) for each input.
constexpr std::size_t kInputSize = 1 << 20;

// A 32-bit xorshift generator with fixed seeds, so both inputs are the same in every run. A seed
// of 0 would stay 0 forever.
class Sequence {
  public:
    explicit Sequence(std::uint32_t seed) : x_(seed) {}
    std::uint32_t Below(std::uint32_t n) {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        // The modulo needs n > 0.
        return x_ % n;
    }

  private:
    std::uint32_t x_;
};

// A measurement protocol as the application stores it in MEMO fields.
Bytes TextInput() {
    // Eighteen words, matching the Below(18) calls that pick from them.
    static const char* const kWords[] = {
        "Probe",     "Messreihe",     "Kraft",      "Weg",
        "Pr\374fer", "Toleranz",      "Rahmen",     "Kurve",
        "Einsatz",   "H\xE4rtetiefe", "Ergebnis",   "i.O.",
        "n.i.O.",    "Mittelwert",    "Spannweite", "Standardabweichung",
        "Kunde",     "Auftrag"};
    Sequence seq(17);
    Bytes out;
    while (out.size() < kInputSize) {
        char line[160];
        // Each line holds four picked words with numbers between them and ends in CR LF.
        const int n = std::snprintf(line, sizeof line, "%s %u: %s %u,%02u N; %s %u,%03u mm; %s\r\n",
                                    kWords[seq.Below(18)], seq.Below(500), kWords[seq.Below(18)],
                                    seq.Below(2000), seq.Below(100), kWords[seq.Below(18)],
                                    seq.Below(50), seq.Below(1000), kWords[seq.Below(18)]);
        out.insert(out.end(), line, line + n);
    }
    // Cuts the last line so the input is exactly kInputSize bytes.
    out.resize(kInputSize);
    return out;
}

// Readings as stored in BLOBs: little-endian 32-bit floats of a force curve
// with noise, and a counter beside each.
Bytes BinaryInput() {
    Sequence seq(23);
    Bytes out;
    float force = 0;
    std::uint32_t counter = 0;
    while (out.size() < kInputSize) {
        // Each step adds 0.25 to 0.349, and the force drops back to 0 once it exceeds 2000, giving
        // a repeating ramp with noise.
        force += 0.25f + static_cast<float>(seq.Below(100)) / 1000.0f;
        if (force > 2000) force = 0;
        std::uint8_t raw[8];
        // memcpy writes the float and the counter in the host's byte order.
        std::memcpy(raw, &force, 4);
        ++counter;
        std::memcpy(raw + 4, &counter, 4);
        out.insert(out.end(), raw, raw + 8);
    }
    // Each record adds 8 bytes and 8 divides kInputSize, so the loop already stops at exactly that
    // size.
    out.resize(kInputSize);
    return out;
}

const Bytes& Input(int which) {
    // Built on the first call and kept, so input generation is never timed in any iteration.
    static const Bytes text = TextInput();
    static const Bytes binary = BinaryInput();
    // 0 selects text; any other value selects binary.
    return which == 0 ? text : binary;
}

const char* InputName(int which) {
    return which == 0 ? "text" : "binary";
}

struct Coder {
    const char* name;
    TZEBCompressionAlgorithm algorithm;
    std::uint8_t level;
};

// kCoders[4] (zlib-6) is the reference of both tables after the run, so reordering this array
// changes that reference.
const Coder kCoders[] = {
    {"PPM-1", TZEBCompressionAlgorithm::PPM, 1},    {"PPM-5", TZEBCompressionAlgorithm::PPM, 5},
    {"PPM-9", TZEBCompressionAlgorithm::PPM, 9},    {"zlib-1", TZEBCompressionAlgorithm::ZLIB, 1},
    {"zlib-6", TZEBCompressionAlgorithm::ZLIB, 6},  {"zlib-9", TZEBCompressionAlgorithm::ZLIB, 9},
    {"bzip2-9", TZEBCompressionAlgorithm::BZIP, 9},
};

// Returns an empty vector on failure, which Decompress treats as an error.
Bytes CompressOnce(const Coder& coder, const Bytes& in) {
    std::unique_ptr<std::uint8_t[]> out;
    std::int64_t size = 0;
    if (!zeb::CompressBuffer(coder.algorithm, coder.level, in.data(),
                             static_cast<std::int64_t>(in.size()), out, size)) {
        return {};
    }
    return Bytes(out.get(), out.get() + size);
}

void Compress(benchmark::State& state, const Coder& coder, int which) {
    const Bytes& in = Input(which);
    std::int64_t size = 0;
    // Allocating the output buffer is part of each timed iteration.
    for (auto _ : state) {
        std::unique_ptr<std::uint8_t[]> out;
        if (!zeb::CompressBuffer(coder.algorithm, coder.level, in.data(),
                                 static_cast<std::int64_t>(in.size()), out, size)) {
            state.SkipWithError("compression failed");
            return;
        }
        benchmark::DoNotOptimize(out.get());
    }
    // The bytes processed give the MB/s column, counted on the input size in both directions.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
    // Uses the size from the last iteration. Example: 262 144 bytes from 1 048 576 gives 25.
    state.counters["size%"] = 100.0 * static_cast<double>(size) / static_cast<double>(in.size());
}

void Decompress(benchmark::State& state, const Coder& coder, int which) {
    const Bytes& in = Input(which);
    // Compresses once before the loop, so only decompression is timed.
    const Bytes packed = CompressOnce(coder, in);
    if (packed.empty()) {
        state.SkipWithError("compression failed");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<std::uint8_t[]> out;
        // Starts from the original length, which is handed to DecompressBuffer.
        std::int64_t size = static_cast<std::int64_t>(in.size());
        if (!zeb::DecompressBuffer(coder.algorithm, packed.data(),
                                   static_cast<std::int64_t>(packed.size()), size, out)) {
            state.SkipWithError("decompression failed");
            return;
        }
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

std::string BenchName(const char* direction, int which, const Coder& coder) {
    return std::string(direction) + "/" + InputName(which) + "/" + coder.name;
}

// Divides each coder's median CPU time by zlib-6's for the same direction and input. Example:
// PPM-5 at 25 ms against zlib-6 at 10 ms prints 2.50x.
void PrintTimeTable(const bench_support::MedianReporter& reporter) {
    const Coder& zlib6 = kCoders[4];
    std::printf("\nTime relative to zlib-6 (median CPU time; x3.00 = three times as long):\n");
    std::printf("%-22s", "");
    for (const Coder& coder : kCoders) std::printf("%10s", coder.name);
    std::printf("\n");
    for (const char* direction : {"Compress", "Decompress"}) {
        for (int which = 0; which < 2; ++which) {
            const double peer = reporter.CpuSeconds(BenchName(direction, which, zlib6));
            std::printf("%-22s", (std::string(direction) + " " + InputName(which)).c_str());
            for (const Coder& coder : kCoders) {
                const double ours = reporter.CpuSeconds(BenchName(direction, which, coder));
                std::printf("%9.2fx", bench_support::MedianReporter::Ratio(ours, peer));
            }
            std::printf("\n");
        }
    }
}

// Compresses each input again outside the benchmarks, so the sizes show even when a filter skipped
// the runs. Example: 262 144 bytes prints 25.00%, and against 327 680 bytes for zlib-6 it prints
// x0.80.
void PrintSizeTable() {
    std::printf("\nCompressed size in %% of %zu input bytes (and relative to zlib-6):\n",
                kInputSize);
    std::printf("%-10s", "");
    for (const Coder& coder : kCoders) std::printf("%18s", coder.name);
    std::printf("\n");
    for (int which = 0; which < 2; ++which) {
        const Bytes& in = Input(which);
        const double zlib6 = static_cast<double>(CompressOnce(kCoders[4], in).size());
        std::printf("%-10s", InputName(which));
        for (const Coder& coder : kCoders) {
            const double size = static_cast<double>(CompressOnce(coder, in).size());
            std::printf("%10.2f%% x%5.2f", 100.0 * size / static_cast<double>(in.size()),
                        size / zlib6);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int which = 0; which < 2; ++which) {
        for (const Coder& coder : kCoders) {
            const std::string suffix = std::string(InputName(which)) + "/" + coder.name;
            // Names follow BenchName's "direction/input/coder" pattern, so the time table finds
            // each median. The lambdas capture entries of the static kCoders array by reference,
            // which outlive the run.
            benchmark::RegisterBenchmark(("Compress/" + suffix).c_str(), [&coder, which](
                                                                             benchmark::State& s) {
                Compress(s, coder, which);
            })->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(
                ("Decompress/" + suffix).c_str(),
                [&coder, which](benchmark::State& s) { Decompress(s, coder, which); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Printed after the run, from the medians the reporter collected.
    PrintTimeTable(reporter);
    PrintSizeTable();
    return 0;
}
