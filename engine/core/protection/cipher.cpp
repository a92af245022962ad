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
    const auto* s = static_cast<const std::uint8_t*>(source);
    auto* d = static_cast<std::uint8_t*>(dest);
    std::uint8_t* f = feedback_.data();
    std::uint8_t* b = buffer_.data();
    const auto block = static_cast<std::size_t>(n);
    std::int32_t pos = 0;
    switch (mode_) {
        case TCipherMode::XorChain:
        case TCipherMode::CBC:
            for (; size - pos >= n; pos += n) {
                XorBuffersTo(s + pos, f, n, d + pos);
                EncryptBlock(d + pos);
                if (mode_ == TCipherMode::XorChain) {
                    XorBuffersTo(d + pos, f, n, f);
                } else {
                    std::memcpy(f, d + pos, block);
                }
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
            for (; size - pos >= n; pos += n) {
                if (d != s) std::memmove(d + pos, s + pos, block);
                EncryptBlock(d + pos);
            }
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
    const auto* s = static_cast<const std::uint8_t*>(source);
    auto* d = static_cast<std::uint8_t*>(dest);
    std::uint8_t* f = feedback_.data();
    std::uint8_t* b = buffer_.data();
    const auto block = static_cast<std::size_t>(n);
    std::int32_t pos = 0;
    switch (mode_) {
        case TCipherMode::XorChain:
        case TCipherMode::CBC:
            for (; size - pos >= n; pos += n) {
                std::memcpy(b, s + pos, block);  // the cipher block, before dest overwrites it
                if (d != s) std::memmove(d + pos, s + pos, block);
                DecryptBlock(d + pos);
                XorBuffersTo(d + pos, f, n, d + pos);
                if (mode_ == TCipherMode::XorChain) {
                    XorBuffersTo(b, f, n, f);
                } else {
                    std::memcpy(f, b, block);
                }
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
            for (; size - pos >= n; pos += n) {
                if (d != s) std::memmove(d + pos, s + pos, block);
                DecryptBlock(d + pos);
            }
            if (pos < size) EncryptTail(s + pos, d + pos, size - pos);
            break;
        case TCipherMode::OFB8:
        case TCipherMode::XorChainMAC:
        case TCipherMode::CBCMAC:
        case TCipherMode::CFB8MAC:
            // These modes are their own inverse.
            EncryptBuffer(source, dest, size);
            break;
    }
}

}  // namespace zeb
