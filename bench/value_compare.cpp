// Key comparison of CompareValueBuffers against the plainest possible compare
// of the same bytes (a typed load and <, strcmp for texts), side by side.
// Keys lie as they do in B-tree pages: unaligned, one after the other.
//
// Prints ns per compare of each and the ratio ours / plain.

#include "engine/core/value_compare.h"

#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/median_reporter.h"
#include "engine/core/byte_order.h"

namespace {

using zeb::TZEBStorageType;

// Each benchmark compares key i with key i + 1 for every i below kKeys. So MakeKeys writes kKeys +
// 1 keys, and main divides times by kKeys to get a figure per compare.
constexpr int kKeys = 1024;

// kKeys keys of `width` bytes from offset 1 of the buffer (unaligned).
struct KeyArea {
    std::vector<unsigned char> bytes;
    int width = 0;
    // Key i starts at 1 + i * width, so with width 4 key 3 sits at offset 13. The leading byte
    // puts every key off its natural alignment.
    const unsigned char* Key(int i) const {
        return bytes.data() + 1 + static_cast<std::size_t>(i) * width;
    }
    unsigned char* Key(int i) { return bytes.data() + 1 + static_cast<std::size_t>(i) * width; }
};

KeyArea MakeKeys(TZEBStorageType type) {
    // The fixed seed makes every call produce the same keys, so the ours and plain benchmarks of a
    // type compare identical data.
    std::mt19937 random(42);
    KeyArea area;
    // Strings take 21 bytes, integers 4, and floats and date-times 8. The extra string byte is
    // never written and stays zero, so every text key ends in a NUL.
    area.width = type == TZEBStorageType::String ? 21 : type == TZEBStorageType::Integer ? 4 : 8;
    // The buffer is zero-filled and holds one offset byte plus kKeys + 1 keys.
    area.bytes.assign(1 + static_cast<std::size_t>(kKeys + 1) * area.width, 0);
    static const char* const kWords[] = {"Zugfestigkeit",
                                         "zugversuch",
                                         "H\xE4rte",
                                         "Harte",
                                         "Eindringtiefe",
                                         "Drehmoment",
                                         "Kraftaufnehmer",
                                         "kraft",
                                         "L\xE4ngenmessung",
                                         "Taster",
                                         "Probe",
                                         ("Pr\xFC"
                                          "fplan")};
    for (int i = 0; i <= kKeys; ++i) {
        unsigned char* key = area.Key(i);
        switch (type) {
            case TZEBStorageType::Integer:
                zeb::StoreI32(key, static_cast<std::int32_t>(random()));
                break;
            case TZEBStorageType::Float:
                zeb::StoreF64(key, std::uniform_real_distribution<double>(-1e6, 1e6)(random));
                break;
            case TZEBStorageType::DateTime:
                // Many equal days, so that the milliseconds decide often.
                zeb::StoreI32(key, 731000 + static_cast<std::int32_t>(random() % 8));
                // The day field has only eight values, so about one neighbouring pair in eight has
                // equal days and is decided by this second field.
                zeb::StoreI32(key + 4, static_cast<std::int32_t>(random() % 86400000));
                break;
            default: {
                // A word from the twelve entries gets a number below 100 appended. memcpy copies
                // at most 20 bytes and leaves the 21st byte as the terminator.
                std::string word = kWords[random() % 12];
                word += std::to_string(random() % 100);
                std::memcpy(key, word.data(), std::min<std::size_t>(word.size(), 20));
                break;
            }
        }
    }
    return area;
}

// Runs the engine compare over the unaligned neighbours. case_insensitive is passed straight
// through, so the two string variants differ only in that flag.
void Ours(benchmark::State& state, TZEBStorageType type, bool case_insensitive) {
    const KeyArea keys = MakeKeys(type);
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kKeys; ++i)
            sum += zeb::CompareValueBuffersSign(keys.Key(i), keys.Key(i + 1), type, type, false,
                                                false, -1, case_insensitive);
        // The summed signs go to DoNotOptimize so the compares cannot be dropped.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// The compare is taken as a plain function pointer, which the captureless lambdas in Register
// convert to.
template <typename Compare>
void Plain(benchmark::State& state, TZEBStorageType type, Compare compare) {
    const KeyArea keys = MakeKeys(type);
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kKeys; ++i) sum += compare(keys.Key(i), keys.Key(i + 1));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

template <typename T>
int Sign(T a, T b) {
    // Returns -1, 0 or 1. Sign(3, 5) is (5 < 3) - (3 < 5) = 0 - 1 = -1.
    return (b < a) - (a < b);
}

// INTEGER compared with SMALLINT: the promotion path, converted on the stack.
void OursMixed(benchmark::State& state) {
    // Each INTEGER key is compared against one fixed SMALLINT 1234. The plain counterpart in
    // Register compares against the same value.
    const KeyArea keys = MakeKeys(TZEBStorageType::Integer);
    unsigned char small[2];
    zeb::StoreI16(small, 1234);
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kKeys; ++i)
            sum += zeb::CompareValueBuffersSign(keys.Key(i), small, TZEBStorageType::Integer,
                                                TZEBStorageType::SmallInt, false, false);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void Register() {
    using S = TZEBStorageType;
    // Each ours/plain pair shares a prefix, and main rebuilds the names by appending /ours and
    // /plain. A benchmark has to keep this naming to appear in the table.
    benchmark::RegisterBenchmark("Integer/ours", Ours, S::Integer, false);
    benchmark::RegisterBenchmark("Integer/plain",
                                 Plain<int (*)(const unsigned char*, const unsigned char*)>,
                                 S::Integer, [](const unsigned char* a, const unsigned char* b) {
                                     return Sign(zeb::LoadI32(a), zeb::LoadI32(b));
                                 });
    benchmark::RegisterBenchmark("Float/ours", Ours, S::Float, false);
    benchmark::RegisterBenchmark("Float/plain",
                                 Plain<int (*)(const unsigned char*, const unsigned char*)>,
                                 S::Float, [](const unsigned char* a, const unsigned char* b) {
                                     return Sign(zeb::LoadF64(a), zeb::LoadF64(b));
                                 });
    benchmark::RegisterBenchmark("String20/ours", Ours, S::String, false);
    benchmark::RegisterBenchmark("String20CaseInsensitive/ours", Ours, S::String, true);
    benchmark::RegisterBenchmark(
        "String20/plain", Plain<int (*)(const unsigned char*, const unsigned char*)>, S::String,
        [](const unsigned char* a, const unsigned char* b) {
            // strcmp depends on the zero byte after each text, because the copied words and digits
            // hold no zero byte inside.
            return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
        });
    benchmark::RegisterBenchmark(
        "String20CaseInsensitive/plain", Plain<int (*)(const unsigned char*, const unsigned char*)>,
        S::String, [](const unsigned char* a, const unsigned char* b) {
            // The plain reference for the case-insensitive engine compare.
            return strcasecmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
        });
    benchmark::RegisterBenchmark("DateTime/ours", Ours, S::DateTime, false);
    benchmark::RegisterBenchmark(
        "DateTime/plain", Plain<int (*)(const unsigned char*, const unsigned char*)>, S::DateTime,
        [](const unsigned char* a, const unsigned char* b) {
            // Days decide first, and only equal days fall back to the second 4-byte field, the
            // same layout MakeKeys writes.
            const int days = Sign(zeb::LoadI32(a), zeb::LoadI32(b));
            return days != 0 ? days : Sign(zeb::LoadI32(a + 4), zeb::LoadI32(b + 4));
        });
    benchmark::RegisterBenchmark("IntegerAgainstSmallInt/ours", OursMixed);
    benchmark::RegisterBenchmark("IntegerAgainstSmallInt/plain",
                                 Plain<int (*)(const unsigned char*, const unsigned char*)>,
                                 S::Integer, [](const unsigned char* a, const unsigned char*) {
                                     // The second key is ignored, matching OursMixed, which always
                                     // compares against 1234.
                                     return Sign(zeb::LoadI32(a), std::int32_t{1234});
                                 });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Register();
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Medians of the repetitions, per compare.
    const auto ns = [&](const std::string& name) {
        // The real time covers one iteration, that is kKeys compares. For example, 2.048
        // microseconds becomes 2.048e-6 * 1e9 / 1024 = 2 ns per compare.
        return reporter.RealSeconds(name) * 1e9 / kKeys;
    };
    std::printf("\n%-26s %14s %14s %8s\n", "key", "ours ns/cmp", "plain ns/cmp", "ratio");
    for (const char* key : {"Integer", "Float", "String20", "String20CaseInsensitive", "DateTime",
                            "IntegerAgainstSmallInt"}) {
        const double ours = ns(std::string(key) + "/ours");
        const double plain = ns(std::string(key) + "/plain");
        // A row is printed only when both medians are positive.
        if (ours <= 0 || plain <= 0) continue;
        std::printf("%-26s %14.2f %14.2f %8.2f\n", key, ours, plain,
                    bench_support::MedianReporter::Ratio(ours, plain));
    }
    // The promotion path against the same-type compare it promotes to.
    const double mixed = ns("IntegerAgainstSmallInt/ours");
    const double same = ns("Integer/ours");
    if (mixed > 0 && same > 0)
        std::printf("\nINTEGER against SMALLINT / INTEGER against INTEGER (ours): %.2f\n",
                    bench_support::MedianReporter::Ratio(mixed, same));
    return 0;
}
