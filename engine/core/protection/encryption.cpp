#include "engine/core/protection/encryption.h"

#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/protection/ciphers.h"
#include "engine/core/protection/protection_bytes.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {
namespace {

struct AlgorithmChoice {
    TCipherClass cipher;
    THashClass hash;
};

AlgorithmChoice ChoiceOf(TZEBEncryptionAlgorithm algorithm) {
    switch (algorithm) {
        case TZEBEncryptionAlgorithm::Rijndael_128:
            return {TCipher_Rijndael::Class(), THash_RipeMD128::Class()};
        case TZEBEncryptionAlgorithm::Rijndael_256:
            return {TCipher_Rijndael::Class(), THash_RipeMD256::Class()};
        case TZEBEncryptionAlgorithm::DES_Single:
            return {TCipher_1DES::Class(), THash_RipeMD128::Class()};
        case TZEBEncryptionAlgorithm::DES_Triple:
            return {TCipher_3TDES::Class(), THash_RipeMD128::Class()};
        case TZEBEncryptionAlgorithm::Blowfish:
            return {TCipher_Blowfish::Class(), THash_RipeMD256::Class()};
        case TZEBEncryptionAlgorithm::Twofish_128:
            return {TCipher_Twofish::Class(), THash_RipeMD128::Class()};
        case TZEBEncryptionAlgorithm::Twofish_256:
            return {TCipher_Twofish::Class(), THash_RipeMD256::Class()};
        case TZEBEncryptionAlgorithm::Square:
            return {TCipher_Square::Class(), THash_RipeMD128::Class()};
    }
    throw ECipherException(
        0, rtl::Format("Unknown encryption algorithm %d", {static_cast<int>(algorithm)}));
}

bool IsKnownAlgorithm(TZEBEncryptionAlgorithm algorithm) {
    return static_cast<int>(algorithm) < kEncryptionAlgorithmCount;
}

// Ready ciphers of recent (algorithm, password) pairs. A caller takes an entry
// out, uses its cipher alone and gives it back; two threads with the same
// password each get their own. The output is the same as with a fresh key
// setup, because a cipher goes back with its feedback restarted from the vector.
class KeyCache {
  public:
    struct Entry {
        TZEBEncryptionAlgorithm algorithm = TZEBEncryptionAlgorithm::Rijndael_128;
        std::string password;
        TProtectionPtr<TCipher> cipher;
    };

    ~KeyCache() { Clear(); }

    // The entry moves out whole, password copy included, so that a page costs
    // no allocation once its key is kept.
    Entry Take(TZEBEncryptionAlgorithm algorithm, std::string_view password) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->algorithm == algorithm && it->password == password) {
                    Entry entry = std::move(*it);
                    // A short password moves by copy and stays behind in the slot.
                    WipeString(it->password);
                    entries_.erase(it);
                    return entry;
                }
            }
        }
        Entry entry{algorithm, {}, CreateCipherForAlgorithm(algorithm, password)};
        entry.password.assign(password);
        return entry;
    }

    // Never fails: the buffer is already processed, and a cipher that cannot be
    // kept is simply dropped.
    void GiveBack(Entry&& entry) noexcept {
        try {
            entry.cipher->ResetFeedback();
            std::lock_guard lock(mutex_);
            entries_.insert(entries_.begin(), std::move(entry));
            if (entries_.size() > kCapacity) {
                WipeString(entries_.back().password);
                entries_.pop_back();
            }
        } catch (...) {
            WipeString(entry.password);
        }
    }

    void Clear() noexcept {
        std::vector<Entry> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(entries_);
        }
        for (Entry& e : dropped) WipeString(e.password);
    }

  private:
    // Enough for the databases a program has open at once, each with its own
    // password, with a few threads at work.
    static constexpr std::size_t kCapacity = 8;

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

KeyCache& Cache() {
    static KeyCache cache;
    return cache;
}

bool ProcessBufferByAlgorithm(bool encrypt, TZEBEncryptionAlgorithm algorithm, void* buffer,
                              std::int32_t size, std::string_view password) noexcept {
    // An unknown number must not pass as success: the page would be stored in
    // clear in a database that claims a password.
    if (!IsKnownAlgorithm(algorithm) || size < 0 || (size > 0 && !buffer)) return false;
    if (size == 0) return true;
    try {
        KeyCache::Entry entry = Cache().Take(algorithm, password);
        {
            const auto wipe = rtl::OnFailure([&entry] { WipeString(entry.password); });
            if (encrypt) {
                entry.cipher->EncryptBuffer(buffer, buffer, size);
            } else {
                entry.cipher->DecryptBuffer(buffer, buffer, size);
            }
        }
        Cache().GiveBack(std::move(entry));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

TZEBPassword::~TZEBPassword() {
    WipeString(Password);
}

TProtectionPtr<TCipher> CreateCipherForAlgorithm(TZEBEncryptionAlgorithm algorithm,
                                                 std::string_view password) {
    const AlgorithmChoice choice = ChoiceOf(algorithm);
    // Created without a key text: a first key setup with the default hash would
    // be replaced entirely by the one below.
    TProtectionPtr<TCipher> cipher = choice.cipher->Create({}, {});
    cipher->SetHashAlgorithm(choice.hash);
    // The cipher's own vector as initialisation vector: the key setup wipes it
    // to the fixed pattern and keeps it.
    cipher->InitKey(password, cipher->Vector());
    return cipher;
}

bool EncryptBufferByAlgorithm(TZEBEncryptionAlgorithm algorithm, void* buffer, std::int32_t size,
                              std::string_view password) noexcept {
    return ProcessBufferByAlgorithm(true, algorithm, buffer, size, password);
}

bool DecryptBufferByAlgorithm(TZEBEncryptionAlgorithm algorithm, void* buffer, std::int32_t size,
                              std::string_view password) noexcept {
    return ProcessBufferByAlgorithm(false, algorithm, buffer, size, password);
}

void ClearEncryptionKeyCache() noexcept {
    Cache().Clear();
}

}  // namespace zeb
