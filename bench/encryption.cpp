// Page encryption by algorithm number: MB/s for 4096-byte pages, per algorithm,
//   kept    - EncryptBufferByAlgorithm, which keeps the key schedules of recent
//             passwords,
//   fresh   - a key setup for every page (digest of the password, key schedule),
//   twice   - every page as first designed: a cipher created with the key text
//             (a key setup with the default hash) and then set up again,
//   decrypt - DecryptBufferByAlgorithm with kept keys,
//   peer    - Crypto++'s own CBC mode with the same block cipher and key length
//             (for triple DES its 8-byte EDE3), the raw speed of the transform.
// A table with the ratios follows the usual output.
#include "engine/core/protection/encryption.h"

#include <benchmark/benchmark.h>
#include <crypto++/blowfish.h>
#include <crypto++/des.h>
#include <crypto++/modes.h>
#include <crypto++/rijndael.h>
#include <crypto++/square.h>
#include <crypto++/twofish.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using zeb::TZEBEncryptionAlgorithm;

constexpr int kPageSize = 4096;
const std::string kPassword =
    "Pr\xFC"
    "fstand-Kennwort";

enum Kind { kKept, kFresh, kTwice, kDecrypt, kPeer, kKindCount };
const char* const kKindNames[kKindCount] = {"kept", "fresh", "twice", "decrypt", "peer"};

std::vector<char> Page() {
    std::vector<char> page(kPageSize);
    for (int i = 0; i < kPageSize; ++i)
        page[static_cast<std::size_t>(i)] = static_cast<char>(i * 7);
    return page;
}

TZEBEncryptionAlgorithm AlgorithmOf(const benchmark::State& state) {
    return static_cast<TZEBEncryptionAlgorithm>(state.range(0));
}

void Finish(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageSize);
}

void BM_Kept(benchmark::State& state) {
    std::vector<char> page = Page();
    for (auto _ : state) {
        zeb::EncryptBufferByAlgorithm(AlgorithmOf(state), page.data(), kPageSize, kPassword);
        benchmark::DoNotOptimize(page.data());
    }
    Finish(state);
}

void BM_Fresh(benchmark::State& state) {
    std::vector<char> page = Page();
    for (auto _ : state) {
        auto cipher = zeb::CreateCipherForAlgorithm(AlgorithmOf(state), kPassword);
        cipher->EncryptBuffer(page.data(), page.data(), kPageSize);
        benchmark::DoNotOptimize(page.data());
    }
    Finish(state);
}

void BM_Twice(benchmark::State& state) {
    std::vector<char> page = Page();
    const auto fresh = zeb::CreateCipherForAlgorithm(AlgorithmOf(state), kPassword);
    const zeb::TCipherClass cipher_class = fresh->ClassType();
    const zeb::THashClass hash_class = fresh->HashAlgorithm();
    for (auto _ : state) {
        auto cipher = cipher_class->Create(kPassword, {});
        cipher->SetHashAlgorithm(hash_class);
        cipher->InitKey(kPassword, cipher->Vector());
        cipher->EncryptBuffer(page.data(), page.data(), kPageSize);
        benchmark::DoNotOptimize(page.data());
    }
    Finish(state);
}

void BM_Decrypt(benchmark::State& state) {
    std::vector<char> page = Page();
    for (auto _ : state) {
        zeb::DecryptBufferByAlgorithm(AlgorithmOf(state), page.data(), kPageSize, kPassword);
        benchmark::DoNotOptimize(page.data());
    }
    Finish(state);
}

template <class BlockCipher>
void RunPeer(benchmark::State& state, std::size_t key_length) {
    std::vector<char> page = Page();
    const std::vector<CryptoPP::byte> key(key_length, 0x3C);
    const std::vector<CryptoPP::byte> iv(BlockCipher::BLOCKSIZE, 0x55);
    typename CryptoPP::CBC_Mode<BlockCipher>::Encryption cbc(key.data(), key.size(), iv.data());
    auto* bytes = reinterpret_cast<CryptoPP::byte*>(page.data());
    for (auto _ : state) {
        cbc.Resynchronize(iv.data());
        cbc.ProcessData(bytes, bytes, kPageSize);
        benchmark::DoNotOptimize(page.data());
    }
    Finish(state);
}

void BM_Peer(benchmark::State& state) {
    switch (state.range(0)) {
        case 0:
            RunPeer<CryptoPP::Rijndael>(state, 16);
            break;
        case 1:
            RunPeer<CryptoPP::Rijndael>(state, 32);
            break;
        case 2:
            RunPeer<CryptoPP::DES>(state, 8);
            break;
        case 3:
            RunPeer<CryptoPP::DES_EDE3>(state, 24);
            break;
        case 4:
            RunPeer<CryptoPP::Blowfish>(state, 32);
            break;
        case 5:
            RunPeer<CryptoPP::Twofish>(state, 16);
            break;
        case 6:
            RunPeer<CryptoPP::Twofish>(state, 32);
            break;
        default:
            RunPeer<CryptoPP::Square>(state, 16);
            break;
    }
}

// Keeps MB/s of every run for the table at the end.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (seconds <= 0) continue;
            const std::string name = run.run_name.function_name;
            const int algorithm = std::stoi(run.run_name.args);
            for (int k = 0; k < kKindCount; ++k) {
                if (name == std::string("BM_") + Capitalised(kKindNames[k])) {
                    mb_per_second_[{k, algorithm}] = kPageSize / seconds / 1e6;
                }
            }
        }
    }

    void PrintTable() const {
        std::printf("\n%-13s %9s %9s %9s %9s %9s %11s %11s\n", "algorithm", "kept", "fresh",
                    "twice", "decrypt", "peer", "kept/fresh", "kept/peer");
        for (int a = 0; a < zeb::kEncryptionAlgorithmCount; ++a) {
            const double kept = Value(kKept, a);
            const double fresh = Value(kFresh, a);
            const double peer = Value(kPeer, a);
            std::printf(
                "%-13s %9.1f %9.1f %9.1f %9.1f %9.1f %11.2f %11.2f\n",
                std::string(zeb::EncryptionAlgorithmNames[static_cast<std::size_t>(a)]).c_str(),
                kept, fresh, Value(kTwice, a), Value(kDecrypt, a), peer,
                fresh > 0 ? kept / fresh : 0.0, peer > 0 ? kept / peer : 0.0);
        }
        std::printf("(MB/s for %d-byte pages)\n", kPageSize);
    }

  private:
    static std::string Capitalised(const char* s) {
        std::string out(s);
        if (!out.empty()) out[0] = static_cast<char>(out[0] - 'a' + 'A');
        return out;
    }
    double Value(int kind, int algorithm) const {
        const auto it = mb_per_second_.find({kind, algorithm});
        return it == mb_per_second_.end() ? 0.0 : it->second;
    }

    std::map<std::pair<int, int>, double> mb_per_second_;
};

}  // namespace

BENCHMARK(BM_Kept)->DenseRange(0, 7);
BENCHMARK(BM_Fresh)->DenseRange(0, 7);
BENCHMARK(BM_Twice)->DenseRange(0, 7);
BENCHMARK(BM_Decrypt)->DenseRange(0, 7);
BENCHMARK(BM_Peer)->DenseRange(0, 7);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
