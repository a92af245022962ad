#include "engine/core/protection/cipher.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/core/protection/protection_bytes.h"
#include "platform/rtl/format.h"

namespace zeb {
namespace {

// The passes of WipeState; the last one stays in the vector and is therefore
// the initialisation vector of every key set up with the cipher's own vector,
// which encrypted database pages depend on.
constexpr std::uint8_t kWipePatterns[] = {0xFF, 0xAA, 0x55};

// Zeroes a key copy however the key setup ends.
class KeyCopy {
  public:
    explicit KeyCopy(std::size_t size) : bytes_(size, 0) {}
    ~KeyCopy() { SecureZero(bytes_.data(), bytes_.size()); }
    KeyCopy(const KeyCopy&) = delete;
    KeyCopy& operator=(const KeyCopy&) = delete;
    std::uint8_t* data() { return bytes_.data(); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// a xor b into dest, a word at a time; dest may be a or b.
inline void XorInto(const std::uint8_t* a, const std::uint8_t* b, std::size_t count,
                    std::uint8_t* dest) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(dest + i, &x, 8);
    }
    for (; i < count; ++i) dest[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

// The XorChain feedback before each of the blocks of cipher (its length a
// multiple of the block size) into chain, starting from feedback; feedback ends
// as the value after the last block. Each value is the one before xor one
// cipher block: kept in registers, the running value does not wait on a store
// and a load per block.
template <std::size_t kWords>
void LayOutXorChain(const std::uint8_t* cipher, std::size_t bytes, std::uint8_t* chain,
                    std::uint8_t* feedback) {
    std::uint64_t run[kWords];
    std::memcpy(run, feedback, sizeof run);
    for (std::size_t at = 0; at < bytes; at += sizeof run) {
        std::memcpy(chain + at, run, sizeof run);
        std::uint64_t c[kWords];
        std::memcpy(c, cipher + at, sizeof c);
        for (std::size_t w = 0; w < kWords; ++w) run[w] ^= c[w];
    }
    std::memcpy(feedback, run, sizeof run);
}

// The same for 16-byte blocks as one vector register (SSE, NEON or plain words,
// whatever the target has).
void LayOutXorChain16(const std::uint8_t* cipher, std::size_t bytes, std::uint8_t* chain,
                      std::uint8_t* feedback) {
    using Block = std::uint64_t __attribute__((vector_size(16)));
    Block run;
    std::memcpy(&run, feedback, sizeof run);
    for (std::size_t at = 0; at < bytes; at += sizeof run) {
        std::memcpy(chain + at, &run, sizeof run);
        Block c;
        std::memcpy(&c, cipher + at, sizeof c);
        run ^= c;
    }
    std::memcpy(feedback, &run, sizeof run);
}

void LayOutXorChain(const std::uint8_t* cipher, std::size_t bytes, std::size_t block,
                    std::uint8_t* chain, std::uint8_t* feedback) {
    switch (block) {
        case 8:
            return LayOutXorChain<1>(cipher, bytes, chain, feedback);
        case 16:
            return LayOutXorChain16(cipher, bytes, chain, feedback);
        case 24:
            return LayOutXorChain<3>(cipher, bytes, chain, feedback);
        case 32:
            return LayOutXorChain<4>(cipher, bytes, chain, feedback);
        default:
            for (std::size_t at = 0; at < bytes; at += block) {
                std::memcpy(chain + at, feedback, block);
                XorInto(feedback, cipher + at, block, feedback);
            }
    }
}

// Buffers that overlap without being the same: the source is moved into place
// first so that no block reads bytes an earlier block has already written.
const std::uint8_t* Unoverlap(const std::uint8_t* source, std::uint8_t* dest, std::int32_t size) {
    const auto n = static_cast<std::size_t>(size);
    // Compared as addresses: < between unrelated buffers is unspecified.
    const auto s = reinterpret_cast<std::uintptr_t>(source);
    const auto d = reinterpret_cast<std::uintptr_t>(dest);
    if (s != d && s < d + n && d < s + n) {
        std::memmove(dest, source, n);
        return dest;
    }
    return source;
}

}  // namespace

TCipher::TCipher(TCipherClass cipher_class, TProtectionPtr<TProtection> protection)
    : TProtection(std::move(protection)),
      class_(cipher_class),
      hash_class_(THash_RipeMD256::Class()),
      max_key_size_(cipher_class->Sizes.MaxKeySize),
      block_size_(cipher_class->Sizes.BlockSize),
      key_schedule_size_(cipher_class->Sizes.KeyScheduleSize),
      buffer_(static_cast<std::size_t>(std::max(block_size_, 0))),
      vector_(buffer_.size()),
      feedback_(buffer_.size()) {
    WipeState();
}

TCipher::~TCipher() {
    WipeState();
}

void TCipher::CheckReady() const {
    if (!IsReady()) {
        throw ECipherException(
            kCipherNotInitialized,
            rtl::Format("%s is not initialized call Init() or InitKey() before.", {ClassName()}));
    }
}

void TCipher::ActionStep(TPAction action) {
    CheckReady();
    if (action == TPAction::Calc) return;
    if (action == TPAction::Wipe) {
        RandomOverwriteBuffer(GetTimeSeed(), feedback_.data(), block_size_);
    } else {
        ResetFeedback();
    }
}

void TCipher::BeginAction(TPAction action) {
    ActionStep(action);
    TProtection::BeginAction(action);
}

void TCipher::EndAction(TPAction action) {
    TProtection::EndAction(action);
    ActionStep(action);
}

void TCipher::ProcessBuffer(void* buffer, std::int32_t size, TPAction action) {
    if (!HasAction(action)) {
        TProtection::ProcessBuffer(buffer, size, action);
        return;
    }
    if (action == TPAction::Decode) {
        DecryptBuffer(buffer, buffer, size);
        TProtection::ProcessBuffer(buffer, size, action);
    } else {
        TProtection::ProcessBuffer(buffer, size, action);
        EncryptBuffer(buffer, buffer, size);
    }
}

void TCipher::SetStateFlag(int index, bool value) {
    if (index < 0 || index > 31) return;
    const std::uint32_t bit = 1u << index;
    flags_ = value ? (flags_ | bit) : (flags_ & ~bit);
}

void TCipher::FinishKeySetup(const void* ivector) {
    if (ivector) {
        // memmove: the vector may be the cipher's own.
        std::memmove(vector_.data(), ivector, vector_.size());
    } else {
        EncryptBlock(vector_.data());
    }
    feedback_ = vector_;
    SetStateFlag(kFlagReady, true);
}

void TCipher::SetMode(TCipherMode mode) {
    // A mode the buffer functions do not know would leave the data in clear.
    if (static_cast<std::uint8_t>(mode) > static_cast<std::uint8_t>(TCipherMode::CFB8MAC)) {
        throw ECipherException(kCipherInvalidMode,
                               rtl::Format("Invalid cipher mode %d", {static_cast<int>(mode)}));
    }
    mode_ = mode;
}

void TCipher::EncryptBlock(void*) {}

void TCipher::DecryptBlock(void*) {}

bool TCipher::EncryptXorChainRun(const std::uint8_t*, std::uint8_t*, std::size_t, std::uint8_t*) {
    return false;
}

bool TCipher::DecryptXorChainRun(const std::uint8_t*, std::uint8_t*, std::size_t, std::uint8_t*) {
    return false;
}

void TCipher::EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                                   std::uint8_t* out) {
    XorInto(in, x, buffer_.size(), out);
    EncryptBlock(out);
}

void TCipher::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    const std::size_t n = buffer_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (in != out) std::memmove(out + i * n, in + i * n, n);
        EncryptBlock(out + i * n);
    }
}

void TCipher::DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                            std::size_t count) {
    const std::size_t n = buffer_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (in != out) std::memmove(out + i * n, in + i * n, n);
        DecryptBlock(out + i * n);
        if (x) XorInto(out + i * n, x + i * n, n, out + i * n);
    }
}

void TCipher::StartKeySetup(std::int32_t& key_size) {
    SetStateFlag(kFlagReady, false);
    WipeState();
    key_size = std::clamp(key_size, 0, std::max(max_key_size_, 0));
}

void TCipher::SetupKeySchedule(const std::uint8_t*, std::int32_t) {}

void TCipher::Init(const void* key, std::int32_t key_size, const void* ivector) {
    if (!key) key_size = 0;
    StartKeySetup(key_size);
    KeyCopy local(static_cast<std::size_t>(std::max(max_key_size_, 0)));
    if (key_size > 0) std::memcpy(local.data(), key, static_cast<std::size_t>(key_size));
    SetupKeySchedule(local.data(), key_size);
    FinishKeySetup(ivector);
}

void TCipher::ResetFeedback() {
    if (feedback_ != vector_) {
        buffer_ = feedback_;
        feedback_ = vector_;
    }
}

void TCipher::WipeState() {
    flags_ &= ~((1u << kFlagKeyFromText) | (1u << kFlagReady));
    for (std::uint8_t pattern : kWipePatterns) {
        SecureFill(vector_.data(), vector_.size(), pattern);
        SecureFill(feedback_.data(), feedback_.size(), pattern);
        SecureFill(buffer_.data(), buffer_.size(), pattern);
    }
    WipeKeySchedule();
}

void TCipher::InitKey(std::string_view key_text, const void* ivector) {
    THash& hash = Hash();
    hash.StartDigest();
    hash.AddData(key_text.data(), static_cast<std::int32_t>(key_text.size()));
    hash.FinishDigest();
    const std::int32_t key_size = std::min(hash.DigestSize(), max_key_size_);
    Init(hash.DigestBytes(), key_size, ivector);
    EncryptBuffer(hash.DigestBytes(), hash.DigestBytes(), hash.DigestSize());
    if (static_cast<std::uint8_t>(mode_) >= static_cast<std::uint8_t>(TCipherMode::XorChainMAC)) {
        // The MAC modes write nothing, so the digest would stay a plain key.
        SecureZero(hash.DigestBytes(), static_cast<std::size_t>(hash.DigestSize()));
    }
    ResetFeedback();
    SetStateFlag(kFlagKeyFromText, true);
}

void TCipher::SetHashAlgorithm(THashClass hash_class) {
    if (!hash_class) hash_class = THash_RipeMD256::Class();
    if (hash_class != hash_class_) {
        hash_.reset();
        hash_class_ = hash_class;
    }
}

THash& TCipher::Hash() {
    if (!hash_) hash_ = hash_class_->Create({});
    return *hash_;
}

void TCipher::ShiftFeedback(std::uint8_t appended) {
    std::memmove(feedback_.data(), feedback_.data() + 1, feedback_.size() - 1);
    feedback_.back() = appended;
}

void TCipher::EncryptTail(const std::uint8_t* source, std::uint8_t* dest, std::int32_t k) {
    std::uint8_t* b = buffer_.data();
    std::uint8_t* f = feedback_.data();
    std::memcpy(b, f, buffer_.size());
    EncryptBlock(b);
    XorBuffersTo(source, b, k, dest);
    XorBuffersTo(b, f, block_size_, f);
}

void TCipher::MacTail(const std::uint8_t* source, std::int32_t k) {
    std::uint8_t* b = buffer_.data();
    std::uint8_t* f = feedback_.data();
    // The tail, padded with zeros, goes into the value: a MAC that ignored the
    // last bytes would accept any change to them.
    std::memcpy(b, f, buffer_.size());
    XorBuffersTo(b, source, k, b);
    EncryptBlock(b);
    XorBuffersTo(b, f, block_size_, f);
}

void TCipher::EncryptBuffer(const void* source, void* dest, std::int32_t size) {
    CheckReady();
    const std::int32_t n = block_size_;
    if (size <= 0 || n <= 0) return;
    auto* d = static_cast<std::uint8_t*>(dest);
    const std::uint8_t* s = static_cast<const std::uint8_t*>(source);
    // The MAC modes write nothing, so only the modes with output may move it.
    if (mode_ < TCipherMode::XorChainMAC) s = Unoverlap(s, d, size);
    std::uint8_t* f = feedback_.data();
    std::uint8_t* b = buffer_.data();
    const auto block = static_cast<std::size_t>(n);
    const auto full_blocks = static_cast<std::size_t>(size / n);
    std::int32_t pos = 0;
    switch (mode_) {
        case TCipherMode::XorChain:
            if (full_blocks > 0 && EncryptXorChainRun(s, d, full_blocks, f)) {
                pos = static_cast<std::int32_t>(full_blocks * block);
            }
            for (; size - pos >= n; pos += n) {
                EncryptBlockXorInput(s + pos, f, d + pos);
                XorInto(d + pos, f, block, f);
            }
            if (pos < size) EncryptTail(s + pos, d + pos, size - pos);
            break;
        case TCipherMode::CBC:
            for (; size - pos >= n; pos += n) {
                EncryptBlockXorInput(s + pos, f, d + pos);
                std::memcpy(f, d + pos, block);
            }
            if (pos < size) EncryptTail(s + pos, d + pos, size - pos);
            break;
        case TCipherMode::CFB8:
            for (; pos < size; ++pos) {
                std::memcpy(b, f, block);
                EncryptBlock(b);
                const auto c = static_cast<std::uint8_t>(s[pos] ^ b[0]);
                d[pos] = c;
                ShiftFeedback(c);
            }
            break;
        case TCipherMode::OFB8:
            for (; pos < size; ++pos) {
                std::memcpy(b, f, block);
                EncryptBlock(b);
                d[pos] = static_cast<std::uint8_t>(s[pos] ^ b[0]);
                ShiftFeedback(b[0]);
            }
            break;
        case TCipherMode::ECB:
            EncryptBlocks(s, d, full_blocks);
            pos = static_cast<std::int32_t>(full_blocks * block);
            // A partial block cannot go through the block transform without
            // losing the bytes cut off; it is covered like the chained modes.
            if (pos < size) EncryptTail(s + pos, d + pos, size - pos);
            break;
        case TCipherMode::XorChainMAC:
            for (; size - pos >= n; pos += n) {
                XorBuffersTo(s + pos, f, n, b);
                EncryptBlock(b);
                XorBuffersTo(b, f, n, f);
            }
            if (pos < size) MacTail(s + pos, size - pos);
            break;
        case TCipherMode::CBCMAC:
            for (; size - pos >= n; pos += n) {
                XorBuffersTo(s + pos, f, n, f);
                EncryptBlock(f);
            }
            if (pos < size) MacTail(s + pos, size - pos);
            break;
        case TCipherMode::CFB8MAC:
            for (; pos < size; ++pos) {
                std::memcpy(b, f, block);
                EncryptBlock(b);
                ShiftFeedback(static_cast<std::uint8_t>(s[pos] ^ b[0]));
            }
            break;
    }
}

void TCipher::DecryptBuffer(const void* source, void* dest, std::int32_t size) {
    CheckReady();
    const std::int32_t n = block_size_;
    if (size <= 0 || n <= 0) return;
    auto* d = static_cast<std::uint8_t*>(dest);
    const std::uint8_t* s = static_cast<const std::uint8_t*>(source);
    if (mode_ < TCipherMode::XorChainMAC) s = Unoverlap(s, d, size);
    std::uint8_t* f = feedback_.data();
    std::uint8_t* b = buffer_.data();
    const auto block = static_cast<std::size_t>(n);
    const auto full_blocks = static_cast<std::size_t>(size / n);
    std::int32_t pos = 0;
    switch (mode_) {
        case TCipherMode::XorChain:
        case TCipherMode::CBC:
            if (full_blocks > 0 && mode_ == TCipherMode::XorChain &&
                DecryptXorChainRun(s, d, full_blocks, f)) {
                pos = static_cast<std::int32_t>(full_blocks * block);
            } else if (full_blocks > 0) {
                // Every feedback value depends on the cipher text only, so the
                // whole chain is laid out first, while the cipher text is still
                // there, and the blocks then go through the transform in one run.
                const std::size_t full = full_blocks * block;
                chain_.resize(full);
                std::uint8_t* x = chain_.data();
                if (mode_ == TCipherMode::XorChain) {
                    LayOutXorChain(s, full, block, x, f);
                } else {
                    std::memcpy(x, f, block);
                    std::memcpy(x + block, s, full - block);
                    std::memcpy(f, s + full - block, block);
                }
                DecryptBlocks(s, x, d, full_blocks);
                pos = static_cast<std::int32_t>(full);
            }
            if (pos < size) EncryptTail(s + pos, d + pos, size - pos);
            break;
        case TCipherMode::CFB8:
            for (; pos < size; ++pos) {
                const std::uint8_t c = s[pos];
                std::memcpy(b, f, block);
                EncryptBlock(b);
                d[pos] = static_cast<std::uint8_t>(c ^ b[0]);
                ShiftFeedback(c);
            }
            break;
        case TCipherMode::ECB:
            DecryptBlocks(s, nullptr, d, full_blocks);
            pos = static_cast<std::int32_t>(full_blocks * block);
            if (pos < size) EncryptTail(s + pos, d + pos, size - pos);
            break;
        case TCipherMode::OFB8:
        case TCipherMode::XorChainMAC:
        case TCipherMode::CBCMAC:
        case TCipherMode::CFB8MAC:
            // These modes are their own inverse.
            EncryptBuffer(s, d, size);
            break;
    }
}

}  // namespace zeb
