/*
 * Implements the general hash actions and an MD4-style block hasher whose compression is delegated
 * to Crypto++, shared by MD4, RIPEMD-128 and RIPEMD-256. A digest is built by calling StartDigest,
 * then AddData any number of times, then FinishDigest, after which DigestBytes holds the result.
 * Between these calls the hasher keeps the chaining value in digest_, a partial 64-byte block in
 * block_ with its fill in block_fill_, and the byte total in count_. Each variant supplies only
 * its initial state and its transform.
 */
#include "engine/core/protection/hashes.h"

// Must come before the Crypto++ includes, because it makes the Weak1 namespace that holds MD4
// available.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/md4.h>
#include <crypto++/ripemd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/protection/protection_bytes.h"

namespace zeb {
namespace {

template <class H>
TProtectionPtr<THash> CreateHash(TProtectionPtr<TProtection> protection) {
    return MakeProtection<H>(std::move(protection));
}

// Runs one compression function of Crypto++ over the chaining value kept as
// little-endian bytes in digest.
void CompressInto(std::uint8_t* digest, int state_words, const std::uint8_t* block,
                  void (*transform)(CryptoPP::word32*, const CryptoPP::word32*)) {
    // Sized for the largest chaining value, the eight words of RIPEMD-256; only state_words of
    // them are read and written.
    CryptoPP::word32 state[8];
    CryptoPP::word32 data[16];
    for (int i = 0; i < state_words; ++i) state[i] = LoadU32(digest + 4 * i);
    for (int i = 0; i < 16; ++i) data[i] = LoadU32(block + 4 * i);
    transform(state, data);
    for (int i = 0; i < state_words; ++i) StoreU32(digest + 4 * i, state[i]);
    // Both copies may hold key-derived words, so they are cleared before returning.
    SecureZero(data, sizeof data);
    SecureZero(state, sizeof state);
}

}  // namespace

// --- THash ---------------------------------------------------------------------

THash::THash(THashClass hash_class, TProtectionPtr<TProtection> protection)
    : TProtection(std::move(protection)), class_(hash_class) {}

void THash::BeginAction(TPAction action) {
    StartDigest();
    // For Wipe the fresh initial state is overwritten with time-seeded random bytes before the
    // base action begins.
    if (action == TPAction::Wipe) RandomOverwriteBuffer(GetTimeSeed(), DigestBytes(), DigestSize());
    TProtection::BeginAction(action);
}

void THash::EndAction(TPAction action) {
    // Calc ends with the finished digest of all data; any other action restarts the digest so that
    // no state is left behind.
    TProtection::EndAction(action);
    if (action == TPAction::Calc) {
        FinishDigest();
    } else {
        StartDigest();
    }
}

void THash::ProcessBuffer(void* buffer, std::int32_t size, TPAction action) {
    if (!HasAction(action)) {
        TProtection::ProcessBuffer(buffer, size, action);
        return;
    }
    // The base step runs before this one except on Decode, where it runs after, so decoding undoes
    // encoding in reverse order.
    if (action != TPAction::Decode) TProtection::ProcessBuffer(buffer, size, action);
    auto* data = static_cast<std::uint8_t*>(buffer);
    const std::int32_t digest_size = DigestSize();
    switch (action) {
        case TPAction::Calc:
            AddData(buffer, size);
            break;
        case TPAction::OneWay:
        case TPAction::Wipe:
            // Each chunk is replaced by its own digest, truncated on the last chunk: 40 bytes with
            // a 16-byte digest give chunks of 16, 16 and 8, and the last chunk takes the first 8
            // digest bytes. The digest_size check stops an endless loop.
            for (std::int32_t pos = 0; digest_size > 0 && pos < size; pos += digest_size) {
                const std::int32_t chunk = std::min(digest_size, size - pos);
                StartDigest();
                AddData(data + pos, chunk);
                FinishDigest();
                std::memcpy(data + pos, DigestBytes(), static_cast<std::size_t>(chunk));
            }
            break;
        case TPAction::Encode:
        case TPAction::Decode: {
            // The keystream hashes the previous digest again and again, starting from whatever
            // DigestBytes holds on entry. It never depends on the data, so Encode and Decode apply
            // the same XOR.
            std::vector<std::uint8_t> previous(static_cast<std::size_t>(std::max(digest_size, 0)));
            for (std::int32_t pos = 0; digest_size > 0 && pos < size; pos += digest_size) {
                const std::int32_t chunk = std::min(digest_size, size - pos);
                std::memcpy(previous.data(), DigestBytes(), previous.size());
                StartDigest();
                AddData(previous.data(), digest_size);
                FinishDigest();
                XorBuffersTo(data + pos, DigestBytes(), chunk, data + pos);
            }
            SecureZero(previous.data(), previous.size());
            break;
        }
    }
    if (action == TPAction::Decode) TProtection::ProcessBuffer(buffer, size, action);
}

std::string THash::DigestOf(std::string_view data) {
    // Discards any digest in progress.
    StartDigest();
    AddData(data.data(), static_cast<std::int32_t>(data.size()));
    FinishDigest();
    return std::string(reinterpret_cast<const char*>(DigestBytes()),
                       static_cast<std::size_t>(DigestSize()));
}

// --- MD4 family ----------------------------------------------------------------

THash_MD4::THash_MD4(THashClass hash_class, TProtectionPtr<TProtection> protection)
    : THash(hash_class, std::move(protection)) {}

THash_MD4::~THash_MD4() {
    SecureZero(digest_, sizeof digest_);
    SecureZero(block_, sizeof block_);
}

THashClass THash_MD4::Class() {
    static const THashClassInfo info{
        "THash_MD4", 16, &CreateHash<THash_MD4>, {"abc", "A448017AAF21D8525FC10AE87AA6729D"}};
    return &info;
}

void THash_MD4::InitialState(std::uint32_t* state) const {
    CryptoPP::Weak1::MD4::InitState(state);
}

void THash_MD4::CompressBlock(const std::uint8_t* block) {
    CompressInto(digest_, 4, block, &CryptoPP::Weak1::MD4::Transform);
}

void THash_MD4::StartDigest() {
    std::uint32_t state[8] = {};
    InitialState(state);
    // Clearing first leaves digest_ bytes beyond DigestSize at zero; DigestSize()/4 gives 4 words
    // for 16-byte and 8 for 32-byte digests.
    std::memset(digest_, 0, sizeof digest_);
    // Copies the initial words into digest_ as the starting chaining value for CompressInto.
    for (int i = 0; i < DigestSize() / 4; ++i) StoreU32(digest_ + 4 * i, state[i]);
    SecureZero(block_, sizeof block_);
    block_fill_ = 0;
    count_ = 0;
}

void THash_MD4::AddData(const void* buffer, std::int32_t size) {
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    // A partial block waits in block_ until a later call fills it to 64 bytes.
    if (size <= 0) return;
    count_ += static_cast<std::uint64_t>(size);
    while (size > 0) {
        const std::int32_t take = std::min<std::int32_t>(64 - block_fill_, size);
        std::memcpy(block_ + block_fill_, data, static_cast<std::size_t>(take));
        block_fill_ += take;
        data += take;
        size -= take;
        if (block_fill_ == 64) {
            CompressBlock(block_);
            block_fill_ = 0;
        }
    }
}

void THash_MD4::FinishDigest() {
    // The bit count is kept in 64 bits, so messages of any length get the
    // published digest.
    const std::uint64_t bits = count_ * 8;
    // Padding is 0x80, zeros up to byte 56, then the bit count in bytes 56-63. With 55 bytes
    // pending, 0x80 fills to 56 and one block suffices. With 56 pending the fill becomes 57, so
    // the block is zero-padded and compressed, and the length goes into an extra block.
    block_[block_fill_++] = 0x80;
    if (block_fill_ > 56) {
        std::memset(block_ + block_fill_, 0, static_cast<std::size_t>(64 - block_fill_));
        CompressBlock(block_);
        block_fill_ = 0;
    }
    std::memset(block_ + block_fill_, 0, static_cast<std::size_t>(56 - block_fill_));
    StoreU64(block_ + 56, bits);
    CompressBlock(block_);
    // The last block may hold the end of a key text.
    SecureZero(block_, sizeof block_);
    block_fill_ = 0;
}

THashClass THash_RipeMD128::Class() {
    static const THashClassInfo info{"THash_RipeMD128",
                                     16,
                                     &CreateHash<THash_RipeMD128>,
                                     {"abc", "C14A12199C66E4BA84636B0F69144C77"}};
    return &info;
}

void THash_RipeMD128::InitialState(std::uint32_t* state) const {
    CryptoPP::RIPEMD128::InitState(state);
}

void THash_RipeMD128::CompressBlock(const std::uint8_t* block) {
    CompressInto(digest_, 4, block, &CryptoPP::RIPEMD128::Transform);
}

THashClass THash_RipeMD256::Class() {
    static const THashClassInfo info{
        "THash_RipeMD256",
        32,
        &CreateHash<THash_RipeMD256>,
        {"abc", "AFBD6E228B9D8CBBCEF5CA2D03E6DBA10AC0BC7DCBE4680E1E42D2E975459B65"}};
    return &info;
}

void THash_RipeMD256::InitialState(std::uint32_t* state) const {
    CryptoPP::RIPEMD256::InitState(state);
}

void THash_RipeMD256::CompressBlock(const std::uint8_t* block) {
    CompressInto(digest_, 8, block, &CryptoPP::RIPEMD256::Transform);
}

}  // namespace zeb
