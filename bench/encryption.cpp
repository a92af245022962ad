// Page encryption by algorithm number: MB/s for 4096-byte pages, per algorithm,
//   encrypt - EncryptBufferByAlgorithm, which keeps the key schedules of recent
//             passwords,
//   decrypt - DecryptBufferByAlgorithm with kept keys,
//   fresh   - a key setup for every page (digest of the password, key schedule),
//   twice   - every page as first designed: a cipher created with the key text
//             (a key setup with the default hash) and then set up again,
//   cbc_enc, cbc_dec - Crypto++'s own CBC mode with the same block cipher and key
//             length (for triple DES its 8-byte EDE3), the raw speed of the
//             transform in each direction.
// A table follows the usual output: MB/s from the median CPU times (the machine
// is shared; wall time counts the other programs' turns), and the time ratios
// encrypt/cbc_enc and decrypt/cbc_dec (1.00 = as fast as the library).
#include "engine/core/protection/encryption.h"

#include <benchmark/benchmark.h>
#include <crypto++/blowfish.h>
#include <crypto++/des.h>
#include <crypto++/modes.h>
#include <crypto++/rijndael.h>
#include <crypto++/square.h>
#include <crypto++/twofish.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/median_reporter.h"

namespace {

using zeb::TZEBEncryptionAlgorithm;

constexpr int kPageSize = 4096;
const std::string kPassword =
    "Pr\xFC"
    "fstand-Kennwort";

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

void BM_Encrypt(benchmark::State& state) {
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

// The library's CBC mode in one direction (Encryption or Decryption of the mode).
template <class BlockCipher, class Mode>
void RunCbc(benchmark::State& state, std::size_t key_length) {
    std::vector<char> page = Page();
    const std::vector<CryptoPP::byte> key(key_length, 0x3C);
    const std::vector<CryptoPP::byte> iv(BlockCipher::BLOCKSIZE, 0x55);
    Mode cbc(key.data(), key.size(), iv.data());
    auto* bytes = reinterpret_cast<CryptoPP::byte*>(page.data());
    for (auto _ : state) {
        cbc.Resynchronize(iv.data());
        cbc.ProcessData(bytes, bytes, kPageSize);
        benchmark::DoNotOptimize(page.data());
    }
    Finish(state);
}

template <bool kEncrypt, class BlockCipher>
void RunCbcIn(benchmark::State& state, std::size_t key_length) {
    if constexpr (kEncrypt) {
        RunCbc<BlockCipher, typename CryptoPP::CBC_Mode<BlockCipher>::Encryption>(state,
                                                                                  key_length);
    } else {
        RunCbc<BlockCipher, typename CryptoPP::CBC_Mode<BlockCipher>::Decryption>(state,
                                                                                  key_length);
    }
}

template <bool kEncrypt>
void BM_Cbc(benchmark::State& state) {
    switch (state.range(0)) {
        case 0:
            RunCbcIn<kEncrypt, CryptoPP::Rijndael>(state, 16);
            break;
        case 1:
            RunCbcIn<kEncrypt, CryptoPP::Rijndael>(state, 32);
            break;
        case 2:
            RunCbcIn<kEncrypt, CryptoPP::DES>(state, 8);
            break;
        case 3:
            RunCbcIn<kEncrypt, CryptoPP::DES_EDE3>(state, 24);
            break;
        case 4:
            RunCbcIn<kEncrypt, CryptoPP::Blowfish>(state, 32);
            break;
        case 5:
            RunCbcIn<kEncrypt, CryptoPP::Twofish>(state, 16);
            break;
        case 6:
            RunCbcIn<kEncrypt, CryptoPP::Twofish>(state, 32);
            break;
        default:
            RunCbcIn<kEncrypt, CryptoPP::Square>(state, 16);
            break;
    }
}

void BM_CbcEncrypt(benchmark::State& state) {
    BM_Cbc<true>(state);
}

void BM_CbcDecrypt(benchmark::State& state) {
    BM_Cbc<false>(state);
}

void PrintTable(const bench_support::MedianReporter& reporter) {
    const auto mb_per_second = [&](const char* kind, int algorithm) {
        const double seconds =
            reporter.CpuSeconds(std::string("BM_") + kind + "/" + std::to_string(algorithm));
        return seconds > 0 ? kPageSize / seconds / 1e6 : 0.0;
    };
    const auto time_ratio = [](double ours, double peer) {
        // MB/s are inverse times: time ours / time peer = peer MB/s / our MB/s.
        return bench_support::MedianReporter::Ratio(peer, ours);
    };
    std::printf("\n%-13s %9s %9s %9s %9s %9s %9s %9s %9s\n", "algorithm", "encrypt", "cbc_enc",
                "enc/cbc", "decrypt", "cbc_dec", "dec/cbc", "fresh", "twice");
    for (int a = 0; a < zeb::kEncryptionAlgorithmCount; ++a) {
        const double encrypt = mb_per_second("Encrypt", a);
        const double cbc_enc = mb_per_second("CbcEncrypt", a);
        const double decrypt = mb_per_second("Decrypt", a);
        const double cbc_dec = mb_per_second("CbcDecrypt", a);
        std::printf("%-13s %9.1f %9.1f %9.2f %9.1f %9.1f %9.2f %9.1f %9.1f\n",
                    std::string(zeb::EncryptionAlgorithmNames[static_cast<std::size_t>(a)]).c_str(),
                    encrypt, cbc_enc, time_ratio(encrypt, cbc_enc), decrypt, cbc_dec,
                    time_ratio(decrypt, cbc_dec), mb_per_second("Fresh", a),
                    mb_per_second("Twice", a));
    }
    std::printf("(MB/s for %d-byte pages from median CPU times; x/cbc = our time / library time)\n",
                kPageSize);
}

}  // namespace

BENCHMARK(BM_Encrypt)->DenseRange(0, 7);
BENCHMARK(BM_CbcEncrypt)->DenseRange(0, 7);
BENCHMARK(BM_Decrypt)->DenseRange(0, 7);
BENCHMARK(BM_CbcDecrypt)->DenseRange(0, 7);
BENCHMARK(BM_Fresh)->DenseRange(0, 7);
BENCHMARK(BM_Twice)->DenseRange(0, 7);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(reporter);
    benchmark::Shutdown();
    return 0;
}
