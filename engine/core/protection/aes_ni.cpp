/*
 * Runs AES on the processor's AES instructions for the XorChain mode, behind AesNiXorChain. SetKey
 * expands the key into encryption round keys and the equivalent-inverse decryption keys, which
 * Encrypt and Decrypt then use over whole 16-byte blocks. Each run carries the feedback in a
 * register and stores it back at the end, so the next call continues the same chain. The
 * instructions are compiled in only on x86-64 with GCC or Clang; elsewhere every method but Wipe
 * does nothing and Available answers false.
 */
#include "engine/core/protection/aes_ni.h"

#include <cstring>

#include "engine/core/protection/protection_bytes.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZEB_HAVE_AES_NI 1
#else
#define ZEB_HAVE_AES_NI 0
#endif

namespace zeb::detail {

#if ZEB_HAVE_AES_NI

// Only these functions are built for the AES instructions, so code outside them runs on any
// x86-64; callers must check Available first.
#define ZEB_AES_TARGET __attribute__((target("aes,sse2")))

namespace {

// S-box applied to each byte of a word: the key-generation instruction returns
// it for the word in lane 1 in lane 0.
ZEB_AES_TARGET std::uint32_t SubWord(std::uint32_t word) {
    // The word goes into lane 1 with a round constant of 0, so lane 0 of the result is exactly the
    // S-box of each byte.
    const __m128i v = _mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, static_cast<int>(word), 0), 0);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
}

ZEB_AES_TARGET void ExpandKeys(const std::uint8_t* key, std::size_t key_length, int rounds,
                               std::uint8_t* encrypt_keys, std::uint8_t* decrypt_keys) {
    // The key expansion of the standard on little-endian words (byte 0 lowest),
    // so that RotWord is a rotation right by 8 and Rcon sits in the low byte.
    const std::size_t nk = key_length / 4;
    // Words of round keys: a 16-byte key gives nk 4, rounds 10 and 44 words; a 32-byte key gives
    // nk 8, rounds 14 and 60 words, which just fills w.
    const std::size_t total = 4 * static_cast<std::size_t>(rounds + 1);
    std::uint32_t w[60];
    std::memcpy(w, key, key_length);
    std::uint32_t rcon = 1;
    for (std::size_t i = nk; i < total; ++i) {
        std::uint32_t t = w[i - 1];
        if (i % nk == 0) {
            // RotWord, then SubWord, then the round constant.
            t = SubWord((t >> 8) | (t << 24)) ^ rcon;
            // The constant doubles in GF(2^8): 0x80 becomes 0x100 xor 0x11B = 0x1B.
            rcon = (rcon << 1) ^ ((rcon & 0x80u) ? 0x11Bu : 0u);
        } else if (nk > 6 && i % nk == 4) {
            // This extra SubWord applies only to 32-byte keys (nk 8).
            t = SubWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    std::memcpy(encrypt_keys, w, total * 4);
    // Zeroes the stack copy of the schedule, which holds the key words.
    SecureZero(w, sizeof w);
    // The equivalent inverse cipher: round keys in reverse order, the inner
    // ones through InvMixColumns.
    const auto* ek = reinterpret_cast<const __m128i*>(encrypt_keys);
    // Both key tables are alignas(16), so aligned loads and stores are valid here.
    auto* dk = reinterpret_cast<__m128i*>(decrypt_keys);
    // The last encryption key comes first. Inner keys pass through aesimc because aesdec applies
    // InvMixColumns before adding the key.
    _mm_store_si128(dk, _mm_load_si128(ek + rounds));
    for (int r = 1; r < rounds; ++r)
        _mm_store_si128(dk + r, _mm_aesimc_si128(_mm_load_si128(ek + rounds - r)));
    _mm_store_si128(dk + rounds, _mm_load_si128(ek));
}

ZEB_AES_TARGET void EncryptRun(const std::uint8_t* key_bytes, int rounds, const std::uint8_t* in,
                               std::uint8_t* out, std::size_t count, std::uint8_t* feedback) {
    const auto* keys = reinterpret_cast<const __m128i*>(key_bytes);
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback));
    for (std::size_t i = 0; i < count; ++i) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i));
        // Plain block xor feedback, then the first round key.
        x = _mm_xor_si128(_mm_xor_si128(x, f), _mm_load_si128(keys));
        for (int r = 1; r < rounds; ++r) x = _mm_aesenc_si128(x, _mm_load_si128(keys + r));
        x = _mm_aesenclast_si128(x, _mm_load_si128(keys + rounds));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), x);
        // F = F xor C, as the chain requires.
        f = _mm_xor_si128(f, x);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), f);
}

ZEB_AES_TARGET void DecryptRun(const std::uint8_t* key_bytes, int rounds, const std::uint8_t* in,
                               std::uint8_t* out, std::size_t count, std::uint8_t* feedback) {
    const auto* keys = reinterpret_cast<const __m128i*>(key_bytes);
    const __m128i first = _mm_load_si128(keys);
    const __m128i last = _mm_load_si128(keys + rounds);
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback));
    std::size_t i = 0;
    // Eight blocks at a time keep the AES unit busy while each block waits on
    // its rounds. A cipher block is read again for the chain just before its
    // plain block overwrites it, so in may be out.
    constexpr std::size_t kLanes = 8;
    for (; i + kLanes <= count; i += kLanes) {
        const auto* c = reinterpret_cast<const __m128i*>(in + 16 * i);
        __m128i b[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j)
            b[j] = _mm_xor_si128(_mm_loadu_si128(c + j), first);
        for (int r = 1; r < rounds; ++r) {
            const __m128i k = _mm_load_si128(keys + r);
            for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesdec_si128(b[j], k);
        }
        auto* p = reinterpret_cast<__m128i*>(out + 16 * i);
        for (std::size_t j = 0; j < kLanes; ++j) {
            // Reloaded before the store below, because in may equal out and the store would
            // overwrite the cipher block.
            const __m128i cj = _mm_loadu_si128(c + j);
            _mm_storeu_si128(p + j, _mm_xor_si128(_mm_aesdeclast_si128(b[j], last), f));
            f = _mm_xor_si128(f, cj);
        }
    }
    // Blocks left after the groups of eight, one at a time.
    for (; i < count; ++i) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i));
        __m128i b = _mm_xor_si128(c, first);
        for (int r = 1; r < rounds; ++r) b = _mm_aesdec_si128(b, _mm_load_si128(keys + r));
        b = _mm_aesdeclast_si128(b, last);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_xor_si128(b, f));
        f = _mm_xor_si128(f, c);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), f);
}

}  // namespace

bool AesNiXorChain::Available() {
    static const bool available = [] {
        // The processor must be probed before asking for a feature. The static caches the answer,
        // and its initialisation is thread-safe.
        __builtin_cpu_init();
        return __builtin_cpu_supports("aes") != 0;
    }();
    return available;
}

void AesNiXorChain::SetKey(const std::uint8_t* key, std::size_t key_length) {
    // nk + 6 gives 10, 12 or 14 rounds for 16, 24 or 32 bytes.
    rounds_ = static_cast<int>(key_length / 4) + 6;
    ExpandKeys(key, key_length, rounds_, encrypt_keys_, decrypt_keys_);
}

void AesNiXorChain::Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                            std::uint8_t* feedback) const {
    EncryptRun(encrypt_keys_, rounds_, in, out, count, feedback);
}

void AesNiXorChain::Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                            std::uint8_t* feedback) const {
    DecryptRun(decrypt_keys_, rounds_, in, out, count, feedback);
}

#else

bool AesNiXorChain::Available() {
    return false;
}

// Without the instructions these do nothing; Available keeps callers from them.
void AesNiXorChain::SetKey(const std::uint8_t*, std::size_t) {}

void AesNiXorChain::Encrypt(const std::uint8_t*, std::uint8_t*, std::size_t, std::uint8_t*) const {}

void AesNiXorChain::Decrypt(const std::uint8_t*, std::uint8_t*, std::size_t, std::uint8_t*) const {}

#endif

// Defined for both builds, so the destructor always zeroes the tables.
void AesNiXorChain::Wipe() {
    SecureZero(encrypt_keys_, sizeof encrypt_keys_);
    SecureZero(decrypt_keys_, sizeof decrypt_keys_);
    rounds_ = 0;
}

}  // namespace zeb::detail
